// The reader's loading time on files crafted against its name table, beside
// an ordinary file of the same size and shape, as ratios.
//
// The ordinary file holds 65,536 distinct section names, as many entries as
// a reader keeps, and then 100,000 repeats of one more name, which the
// limits refuse. The crafted files are as large, with as many lines and
// names of the same length, written against a hash key that the benchmark
// fixes (the reader's internal hook, in the copy that the benchmark links):
// - one chain: its first 17 names share one chain at every table size, which
//   forces the table to its largest size and fills the chain to its bound,
//   and every later line names one of them, so that each lookup walks a
//   full chain;
// - full chains: as many entries as a reader keeps, every one of them in a
//   chain at its bound (4,096 chains of 16), then lines that each walk one
//   of those chains, taken in a scattered order, so that the walks also miss
//   the cache. This is the worst that knowing the key buys: no lookup looks
//   at more than 16 entries, and no table holds more of them.
// A file cannot aim at a real reader's key.
//
// Each iteration loads the three files; the counters give the time of each,
// in milliseconds, and the ratio of each crafted file's to the ordinary one's.
#include "Orvane.h"
#include "OrvanePrivate.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const orvane::SHashKey kCraftKey = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull};
const int kDistinctNames = 65536;
const int kRepeats = 100000;

// A section name of fixed width, so that both files have the same size.
std::string Name(uint32_t nNumber)
{
    char szName[16];
    std::snprintf(szName, sizeof szName, "s%08u", static_cast<unsigned>(nNumber));
    return szName;
}

// Section names that share a chain at every table size under kCraftKey,
// their hashes computed as the table documents it.
std::vector<std::string> CollidingNames(std::size_t nCount)
{
    std::vector<std::string> names;
    const uint64_t nMask = orvane::kMaxChains - 1;
    uint64_t nTarget = 0;
    for (uint32_t i = 0; names.size() < nCount; ++i)
    {
        const std::string strName = Name(i);
        const std::string strBytes = "\xFE\xFF\xFF\xFF" + strName; // kSectionScope
        const uint64_t nHash = orvane::SipHash24(
            kCraftKey, reinterpret_cast<const unsigned char*>(strBytes.data()), strBytes.size());
        if (names.empty())
            nTarget = nHash & nMask;
        if ((nHash & nMask) == nTarget)
            names.push_back(strName);
    }
    return names;
}

std::string OrdinaryFile()
{
    std::string strFile;
    for (int i = 0; i < kDistinctNames; ++i)
        strFile += "[" + Name(static_cast<uint32_t>(i)) + "]\n";
    const std::string strMore = "[" + Name(kDistinctNames) + "]\n";
    for (int i = 0; i < kRepeats; ++i)
        strFile += strMore;
    return strFile;
}

// The chain's 16 entries, then lines that alternate between the one it
// refused (a lookup that finds nothing after 16 entries) and the first one
// kept, which sits at the chain's far end.
std::string CraftedFile()
{
    const std::vector<std::string> names = CollidingNames(orvane::kMaxChainLength + 1);
    std::string strFile;
    for (uint32_t i = 0; i < orvane::kMaxChainLength; ++i)
        strFile += "[" + names[i] + "]\n";
    for (int i = static_cast<int>(orvane::kMaxChainLength); i < kDistinctNames + kRepeats; ++i)
        strFile += "[" + names[i % 2 == 0 ? orvane::kMaxChainLength : 0] + "]\n";
    return strFile;
}

// Section names grouped by their chain at the table's largest size under
// kCraftKey: nChains chains of nPerChain + 1 names each, the chains taken in
// the order their groups fill up.
std::vector<std::vector<std::string>> FullChains(std::size_t nChains, std::size_t nPerChain)
{
    std::vector<std::vector<std::string>> groups(orvane::kMaxChains);
    std::vector<std::vector<std::string>> chains;
    for (uint32_t i = 0; chains.size() < nChains; ++i)
    {
        const std::string strName = Name(i);
        const std::string strBytes = "\xFE\xFF\xFF\xFF" + strName; // kSectionScope
        const uint64_t nHash = orvane::SipHash24(
            kCraftKey, reinterpret_cast<const unsigned char*>(strBytes.data()), strBytes.size());
        std::vector<std::string>& group = groups[nHash & (orvane::kMaxChains - 1)];
        group.push_back(strName);
        if (group.size() == nPerChain + 1)
            chains.push_back(group);
    }
    return chains;
}

// As many entries as a reader keeps, all in chains at their bound (4,096
// chains of 16), then lines that alternate between the far end of a chain
// and a name refused from one, the chains taken in a scattered order, so
// that every lookup walks a full chain that is seldom in the cache.
std::string CraftedFullFile()
{
    const std::size_t nChains = kDistinctNames / orvane::kMaxChainLength;
    const std::vector<std::vector<std::string>> chains = FullChains(nChains, orvane::kMaxChainLength);
    std::string strFile;
    for (std::size_t c = 0; c < nChains; ++c)
        for (uint32_t i = 0; i < orvane::kMaxChainLength; ++i)
            strFile += "[" + chains[c][i] + "]\n";
    uint32_t nState = 1;
    for (int i = 0; i < kRepeats; ++i)
    {
        nState = nState * 1664525u + 1013904223u;
        const std::vector<std::string>& chain = chains[(nState >> 8) % nChains];
        strFile += "[" + chain[i % 2 == 0 ? orvane::kMaxChainLength : 0] + "]\n";
    }
    return strFile;
}

class CBenchFiles
{
public:
    CBenchFiles()
    {
        char szTemplate[] = "/tmp/orvane-bench-XXXXXX";
        const char* pszFolder = mkdtemp(szTemplate);
        if (pszFolder == nullptr)
            return;
        m_folder = pszFolder;
        m_strOrdinary = Write("ordinary.ini", OrdinaryFile());
        m_strCrafted = Write("crafted.ini", CraftedFile());
        m_strCraftedFull = Write("crafted-full.ini", CraftedFullFile());
    }
    ~CBenchFiles()
    {
        std::error_code error;
        if (!m_folder.empty())
            fs::remove_all(m_folder, error);
    }
    // Written, and all three of the same size.
    bool Ready() const
    {
        if (m_strOrdinary.empty() || m_strCrafted.empty() || m_strCraftedFull.empty())
            return false;
        const std::uintmax_t nSize = fs::file_size(m_strOrdinary);
        return fs::file_size(m_strCrafted) == nSize && fs::file_size(m_strCraftedFull) == nSize;
    }
    std::string m_strOrdinary;
    std::string m_strCrafted;
    std::string m_strCraftedFull;

private:
    std::string Write(const char* pszName, const std::string& strBytes)
    {
        const fs::path path = m_folder / pszName;
        std::ofstream out(path, std::ios::binary);
        out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
        return out ? path.string() : std::string();
    }

    fs::path m_folder;
};

// Seconds to load the file; the reader is checked to have read it as the
// file's design says, so that a broken file proves nothing.
double LoadSeconds(const std::string& strPath, uint32_t nExpectedEntries, bool& bOk)
{
    std::vector<char> name(strPath.begin(), strPath.end());
    name.push_back('\0');
    const auto start = std::chrono::steady_clock::now();
    COrvane reader(name.data());
    const auto end = std::chrono::steady_clock::now();
    SOrvaneSummary summary;
    reader.GetSummary(summary);
    bOk = reader.IsLoaded() && reader.GetEntryCount() == nExpectedEntries && summary.bLimitReached;
    return std::chrono::duration<double>(end - start).count();
}

void BenchCraftedBesideOrdinary(benchmark::State& state)
{
    CBenchFiles files;
    if (!files.Ready())
    {
        state.SkipWithError("cannot write the files, or their sizes differ");
        return;
    }
    orvane::SetFixedHashKey(&kCraftKey);
    double dOrdinary = 0.0;
    double dCrafted = 0.0;
    double dCraftedFull = 0.0;
    for (auto _ : state)
    {
        bool bOrdinary = false;
        bool bCrafted = false;
        dOrdinary += LoadSeconds(files.m_strOrdinary, kDistinctNames, bOrdinary);
        dCrafted += LoadSeconds(files.m_strCrafted, orvane::kMaxChainLength, bCrafted);
        bool bCraftedFull = false;
        dCraftedFull += LoadSeconds(files.m_strCraftedFull, kDistinctNames, bCraftedFull);
        if (!bOrdinary || !bCrafted || !bCraftedFull)
        {
            state.SkipWithError("a file did not read as designed");
            break;
        }
    }
    orvane::SetFixedHashKey(nullptr);
    const double dIterations = static_cast<double>(state.iterations());
    state.counters["ordinary_ms"] = 1000.0 * dOrdinary / dIterations;
    state.counters["crafted_ms"] = 1000.0 * dCrafted / dIterations;
    state.counters["ratio"] = dCrafted / dOrdinary;
    state.counters["full_chains_ms"] = 1000.0 * dCraftedFull / dIterations;
    state.counters["full_chains_ratio"] = dCraftedFull / dOrdinary;
    state.counters["bytes"] = static_cast<double>(fs::file_size(files.m_strCrafted));
}

BENCHMARK(BenchCraftedBesideOrdinary)->Name("OrvaneLoad/crafted_beside_ordinary")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
