#pragma once

// Where the game's beeps go. A burst must return at once: the tick that
// sounds it must not wait for the sound.
class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void beep(int times) = 0;
};
