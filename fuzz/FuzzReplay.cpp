// A plain driver for the fuzz harnesses: runs each file named on the command
// line, or each file of each folder named there, through the harness once.
// The test suite replays the seed corpora and the regression cases with it
// in builds that have no libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);

namespace fs = std::filesystem;

namespace
{

void RunFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that reading past its end is an
    // error the sanitizers see.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
}

} // namespace

int main(int argc, char** argv)
{
    int nRuns = 0;
    for (int i = 1; i < argc; ++i)
    {
        const fs::path path(argv[i]);
        std::vector<fs::path> files;
        if (fs::is_directory(path))
        {
            for (const auto& entry : fs::directory_iterator(path))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    files.push_back(entry.path());
        }
        else if (fs::exists(path))
        {
            files.push_back(path);
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
        {
            RunFile(file);
            ++nRuns;
        }
    }
    std::printf("%d inputs run\n", nRuns);
    // No input at all means a wrong folder, not a pass.
    return nRuns > 0 ? 0 : 1;
}
