#include "Progress.h"

#include "Messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace velmar
{
namespace tool
{

namespace
{

// The line is rewritten at most this often: a terminal that is redrawn more
// often only costs the work time.
constexpr std::chrono::milliseconds kUpdateInterval(250);

// The clock is read once in this many calls of Update, which callers make
// per row or per block of points.
constexpr uint32_t kCallsPerClockRead = 16;

bool StandardErrorIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

} // namespace

bool ProgressWanted()
{
    const char* pszSetting = std::getenv("VELMAR_PROGRESS");
    if (pszSetting != nullptr && std::strcmp(pszSetting, "0") == 0)
        return false;
    if (pszSetting != nullptr && std::strcmp(pszSetting, "1") == 0)
        return true;
    return StandardErrorIsTerminal();
}

CProgress::CProgress(const char* pszCommand)
    : m_pszCommand(pszCommand), m_bEnabled(ProgressWanted()), m_bShown(false), m_nLastPercent(-1),
      m_nCalls(0), m_tLast()
{
}

CProgress::~CProgress()
{
    Clear();
}

void CProgress::Update(uint64_t nDone, uint64_t nTotal, bool bPaced)
{
    if (!m_bEnabled || nTotal == 0)
        return;
    const bool bEnd = nDone >= nTotal;
    if (!bEnd && !bPaced && (m_nCalls++ % kCallsPerClockRead) != 0)
        return;
    const auto tNow = std::chrono::steady_clock::now();
    if (!bEnd && m_bShown && tNow - m_tLast < kUpdateInterval)
        return;
    // done * 100 could overflow for totals near 2^64; the quotient first
    // keeps it in range at the cost of a percent's precision there.
    const uint64_t nClamped = bEnd ? nTotal : nDone;
    const int nPercent = nTotal > UINT64_MAX / 100 ? static_cast<int>(nClamped / (nTotal / 100))
                                                   : static_cast<int>(nClamped * 100 / nTotal);
    if (nPercent == m_nLastPercent && m_bShown)
        return;
    m_tLast = tNow;
    m_nLastPercent = nPercent;
    const std::string strLine = MessagePrefix(m_pszCommand) + ": " + std::to_string(nPercent) + "%";
    std::fprintf(stderr, "\r%s\033[K", strLine.c_str());
    std::fflush(stderr);
    m_bShown = true;
}

void CProgress::Clear()
{
    if (!m_bShown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_bShown = false;
    m_nLastPercent = -1;
}

int32_t VELMAR_CALL CProgress::Callback(void* pContext, uint64_t nDone, uint64_t nTotal)
{
    static_cast<CProgress*>(pContext)->Update(nDone, nTotal);
    return 0;
}

int32_t VELMAR_CALL CProgress::PacedCallback(void* pContext, uint64_t nDone, uint64_t nTotal)
{
    static_cast<CProgress*>(pContext)->Update(nDone, nTotal, true);
    return 0;
}

} // namespace tool
} // namespace velmar
