// Another program that holds a table file as this one's loads and saves do,
// for the tests of their turns. `file_hold_child save PATH PAUSED GO TEXT`
// saves TEXT to PATH as the window's save does, holding the save's lock, and
// stops half-way through the write; `file_hold_child load PATH PAUSED GO`
// holds the lock a load holds. Either makes the file PAUSED once it holds
// the lock, then goes on (and ends) once the file GO exists.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "fileio/FileLock.h"
#include "fileio/SaveFile.h"
#include "table/store/Progress.h"
#include "ui/work/LongWorkCommands.h"

namespace {

// Far beyond what a test needs: a child left behind ends by itself.
constexpr auto kPatience = std::chrono::seconds(60);

// Says it holds the file, then waits for the word to go on; false after
// kPatience without it.
bool PauseUntilGo(const std::string& paused, const std::string& go) {
    std::ofstream(paused) << "held\n";
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!std::filesystem::exists(go)) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s save|load PATH PAUSED GO [TEXT]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string path = argv[2];
    const std::string paused = argv[3];
    const std::string go = argv[4];
    try {
        if (mode == "load") {
            const tablitsa::FileLock lock = tablitsa::LockToRead(path);
            if (!lock.Held()) {
                return 3;
            }
            return PauseUntilGo(paused, go) ? 0 : 4;
        }
        if (mode != "save" || argc < 6) {
            return 2;
        }
        const std::string_view text = argv[5];
        bool waited = true;
        tablitsa::Progress progress;
        tablitsa::WhileHoldingSaveLock(path, progress, [&] {
            (void)tablitsa::SaveFile(path, text.size(), [&](tablitsa::ByteSink& sink) {
                sink.Write(text.substr(0, text.size() / 2));
                waited = PauseUntilGo(paused, go);
                sink.Write(text.substr(text.size() / 2));
            });
        });
        return waited ? 0 : 4;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 5;
    }
}
