#pragma once

// The system beep the windows give with some refusals. The application installs the desktop's
// beep; the default rings the terminal's bell when there is one.
class Beeper {
public:
    virtual ~Beeper() = default;
    virtual void Beep();
};
