// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

#include "LoopPrompt.h"
#include "TerminalSession.h"

// What the terminals, the error pipe or file and the output file of a session must show, worked
// out from the keys typed, the terminal's echo rules and the dialogue's output alone. The
// generated sessions are checked against it, and the hand-written rows, whose strings are
// written out by hand, check it in turn.

// What a terminal echoes of the keys that the sessions type: letters, spaces, newlines and, in
// canonical mode only, the end-of-file character Ctrl-D. In canonical mode ECHO echoes every byte
// but Ctrl-D, which hands the line over unseen, and ECHONL alone echoes the newlines; a newline
// echoed ends the line. Outside canonical mode ECHONL echoes nothing, and ECHO shows a newline as
// any other control character: as ^J where ECHOCTL is set.
inline std::string echoOf(const std::string& keys, tcflag_t modes) {
    const bool canonical = (modes & ICANON) != 0;
    const bool echoAll = (modes & ECHO) != 0;
    std::string shown;
    for (char key : keys) {
        if (key == '\x04') {
            continue;
        }
        if (key != '\n') {
            shown += echoAll ? std::string(1, key) : "";
        } else if (canonical) {
            shown += echoAll || (modes & ECHONL) != 0 ? "\r\n" : "";
        } else if (echoAll) {
            shown += (modes & ECHOCTL) != 0 ? "^J" : "\r\n";
        }
    }
    return shown;
}

// The bytes the program reads of keys: all but the Ctrl-D that, in canonical mode, hands a
// line over.
inline std::string readOf(const std::string& keys, bool canonical) {
    std::string bytes;
    for (char key : keys) {
        if (!canonical || key != '\x04') {
            bytes += key;
        }
    }
    return bytes;
}

// The session from the capacity typed in canonical mode with ECHO on, as the terminal starts,
// and the words typed after it in modes. The program pushes every word it reads and writes a
// prompt before the next, and a terminal shows the echo of keys before anything that the
// program writes after reading them.
class ScreenModel {
  public:
    ScreenModel(const SessionSetup& _setup, tcflag_t _modes, const std::string& capacity)
        : setup(_setup), modes(_modes) {
        output(banner);
        echo(capacity + "\n", ICANON | ECHO);
        output("Creating stack of max size = " + capacity + "\n" + prompt);
    }

    // Returns how many words the keys end, and whether the last of them is large.
    std::size_t typed(const std::string& keys, bool& lastIsLarge) {
        echo(keys, modes);
        std::size_t ended = 0;
        for (char byte : readOf(keys, (modes & ICANON) != 0)) {
            if (byte != ' ' && byte != '\n') {
                ++wordLength;
            } else if (wordLength > 0) {
                ++ended;
                // Longer than a string holds without memory of its own.
                lastIsLarge = wordLength > 15;
                wordLength = 0;
                output(prompt);
            }
        }
        return ended;
    }

    // Memory ran out on the last word the keys ended, which got no prompt.
    void outOfMemoryAtTheLastWord() {
        std::string& shown = outputOnATerminal() ? screenShown : fileHeld;
        shown.resize(shown.size() - prompt.size());
    }

    // The message where standard error goes, starting a line on a terminal, and the line of the
    // terminal that shows the output ended.
    void endWith(const std::string& message) {
        if (outputOnATerminal()) {
            endTheLine(outputScreen());
        }
        switch (setup.error) {
            case SessionSetup::Error::terminal:
                endTheLine(screenShown);
                screenShown += onATerminal(message);
                break;
            case SessionSetup::Error::anotherTerminal:
                endTheLine(otherScreenShown);
                otherScreenShown += onATerminal(message);
                break;
            case SessionSetup::Error::pipe:
            case SessionSetup::Error::file:
                errorHeld = message;
                break;
        }
    }

    // The session's terminal, the other terminal, the error pipe or file, the output file.
    const std::string& screen() const { return screenShown; }
    const std::string& otherScreen() const { return otherScreenShown; }
    const std::string& errorWritten() const { return errorHeld; }
    const std::string& outputFile() const { return fileHeld; }

  private:
    // Of the outputs that take every byte.
    bool outputOnATerminal() const { return setup.output != SessionSetup::Output::file; }
    std::string& outputScreen() {
        return setup.output == SessionSetup::Output::anotherTerminal ? otherScreenShown
                                                                     : screenShown;
    }
    void echo(const std::string& keys, tcflag_t echoModes) {
        screenShown += echoOf(keys, echoModes);
    }
    void output(const std::string& bytes) {
        if (outputOnATerminal()) {
            outputScreen() += onATerminal(bytes);
        } else {
            fileHeld += bytes;
        }
    }
    // A line is left open by any byte but a newline.
    static void endTheLine(std::string& shown) {
        if (!shown.empty() && shown.back() != '\n') {
            shown += "\r\n";
        }
    }

    SessionSetup setup;
    tcflag_t modes;
    std::size_t wordLength = 0;
    std::string screenShown;
    std::string otherScreenShown;
    std::string errorHeld;
    std::string fileHeld;
};
