// Progress of the tool's long commands (fit, warp, remap, invert of many
// points) on standard error: "velmar COMMAND: 42%", rewritten in place at
// most four times a second, and cleared when the work ends. Nothing is
// written when standard error is not a terminal, so that logs and pipes see
// only the command's own messages.
#ifndef VELMAR_TOOL_PROGRESS_H
#define VELMAR_TOOL_PROGRESS_H

#include <velmarc.h>

#include <chrono>
#include <cstdint>

namespace velmar
{
namespace tool
{

class CProgress
{
public:
    // pszCommand names the command in the line, as Message does.
    explicit CProgress(const char* pszCommand);
    // Clears the line if one was shown.
    ~CProgress();
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    // Shows nDone of nTotal (nDone <= nTotal; a total of 0 shows nothing).
    // Cheap when called often: the clock is read only every few calls.
    // bPaced: the caller calls a few times a second at most (the fit), so
    // the clock is read on every call.
    void Update(uint64_t nDone, uint64_t nTotal, bool bPaced = false);

    // Clears the line, so that a message after it starts a clean line.
    void Clear();

    // A velmar_progress_fn for the C interface's long calls: context is a
    // CProgress*. Never cancels.
    static int32_t VELMAR_CALL Callback(void* pContext, uint64_t nDone, uint64_t nTotal);
    // The same for a call that paces its progress itself (Update, bPaced).
    static int32_t VELMAR_CALL PacedCallback(void* pContext, uint64_t nDone, uint64_t nTotal);

private:
    const char* m_pszCommand;
    bool m_bEnabled;
    bool m_bShown;
    int m_nLastPercent;
    uint32_t m_nCalls;
    std::chrono::steady_clock::time_point m_tLast;
};

// Whether standard error is a terminal; VELMAR_PROGRESS=0 in the
// environment switches progress off, VELMAR_PROGRESS=1 on even without a
// terminal (for tests that read it).
bool ProgressWanted();

} // namespace tool
} // namespace velmar

#endif
