#pragma once

#include <optional>
#include <string>
#include <vector>

// What the server plays from, as `pactl list sink-inputs` lists it: each
// input's media name and whether it is corked.
struct SinkInput {
    std::string name;
    bool corked = false;
};

// Empty if pactl fails.
std::optional<std::vector<SinkInput>> sinkInputs();

// The playbacks the server holds, by sample name.
std::vector<std::string> playing();
