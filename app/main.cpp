/*
 * Loads the form with a speaker that outlives it, then exits.
 */
#include "app/audio_speaker.h"
#include "game/form1.h"

int main()
{
    AudioSpeaker speaker;
    Form1 form(speaker);
    form.load();
    return 0;
}
