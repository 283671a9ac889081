// "/status": the metrics file read back, summed up on standard output.
#include "status_command.h"

#include <windows.h>

#include <cctype>
#include <ctime>

#include "metrics_file.h"
#include "settings_file.h"
#include "settings_text.h"
#include "vigilor_metrics.h"

namespace {

// A GUI program has no console of its own: the text goes to the standard output it was given
// (a pipe, a file), else to the console of the command prompt that started it.
void print(const std::string& text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        if (!AttachConsole(ATTACH_PARENT_PROCESS))
            return;
        out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return;
    }
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

std::string command_arguments(const char* command_line)
{
    const std::string line = command_line != nullptr ? command_line : "";
    size_t at = 0;
    if (!line.empty() && line[0] == '"') {
        const size_t close = line.find('"', 1);
        at = close == std::string::npos ? line.size() : close + 1;
    } else {
        at = line.find_first_of(" \t");
        if (at == std::string::npos)
            at = line.size();
    }
    return line.substr(at);
}

bool status_asked(const std::string& arguments)
{
    const size_t begin = arguments.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return false;
    const size_t end = arguments.find_last_not_of(" \t");
    std::string word = arguments.substr(begin, end - begin + 1);
    for (char& c : word)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return word == "/status";
}

int run_status_command(const char* instance_mutex)
{
    const std::string path =
        load_settings_text(read_settings_file().value_or("")).metrics_file.value_or("");
    if (path.empty()) {
        print("no state: config.inf in this folder names no MetricsFile.\n");
        return 2;
    }
    const std::optional<std::string> text = read_metrics_file(path);
    if (!text) {
        print("no state in " + path + ": is Vigilor running with MetricsFile= in config.inf?\n");
        return 2;
    }
    HANDLE running = OpenMutexA(SYNCHRONIZE, FALSE, instance_mutex);
    if (running != nullptr)
        CloseHandle(running);
    const StatusReport report =
        read_status(*text, static_cast<int64_t>(time(nullptr)), running != nullptr);
    print(path + ": " + report.text);
    return report.exit_code;
}
