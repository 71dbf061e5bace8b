/*
 * Turns the text pactl prints into one record per sink input, and reduces those records to their
 * names.
 */
#include "sink_inputs.h"

#include <QProcess>

std::optional<std::vector<SinkInput>> sinkInputs()
{
    QProcess pactl;
    pactl.start("pactl", {"list", "sink-inputs"});
    if (!pactl.waitForFinished(20000) || pactl.exitCode() != 0)
        return std::nullopt;
    std::vector<SinkInput> inputs;
    for (const QByteArray &line : pactl.readAllStandardOutput().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // A header line opens a record and the property lines after it fill the newest one;
        // properties ahead of the first header are skipped.
        if (trimmed.startsWith("Sink Input #"))
            inputs.emplace_back();
        else if (!inputs.empty() && trimmed.startsWith("Corked: "))
            inputs.back().corked = trimmed.endsWith("yes");
        else if (!inputs.empty() && trimmed.startsWith("media.name = "))
            inputs.back().name = trimmed.mid(13).replace('"', "").toStdString();
    }
    return inputs;
}

std::vector<std::string> playing()
{
    const auto inputs = sinkInputs();
    // A failure gives a placeholder entry, so it can't be mistaken for a server that plays
    // nothing.
    if (!inputs)
        return {"(pactl failed)"};
    std::vector<std::string> names;
    for (const SinkInput &input : *inputs)
        names.push_back(input.name);
    return names;
}
