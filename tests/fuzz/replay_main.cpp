// Runs a fuzz target over its corpus as an ordinary test: every file named, or every file in
// every folder named, goes through LLVMFuzzerTestOneInput once.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

bool read_file(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    bytes->clear();
    uint8_t buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + got);
    fclose(f);
    return true;
}

// The files of a folder (sorted, so a failure names the same input every time), or the path.
std::vector<std::string> inputs_of(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {path};
    std::vector<std::string> files;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.')
                files.push_back(path + "/" + e->d_name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0, unreadable = 0;
    for (int i = 1; i < argc; ++i) {
        for (const std::string& input : inputs_of(argv[i])) {
            std::vector<uint8_t> bytes;
            if (!read_file(input, &bytes)) {
                fprintf(stderr, "cannot read %s\n", input.c_str());
                ++unreadable;
                continue;
            }
            fprintf(stderr, "replaying %s\n", input.c_str());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    // A corpus that went missing must not pass as an empty success.
    fprintf(stderr, "%d inputs replayed, %d unreadable\n", replayed, unreadable);
    return replayed > 0 && unreadable == 0 ? 0 : 1;
}
