// The maps are cut into bands of rows that the threads take one after
// another from a shared counter; every pixel depends only on the chain and
// its own coordinates, so the maps are the same whichever thread computes a
// band, and so whatever the number of threads. The calling thread computes
// bands too, and between two of its bands reports progress and hears a
// cancellation, so that the callback is only ever called from it.
//
// POSIX threads, from the C library: this library is built without the C++
// standard library's headers. The Windows builds compute on the calling
// thread alone (the MSVC-ABI DLL has no C++ runtime, and MinGW's thread
// support would add a DLL to ship); the results are the same.
#include "Maps.h"

#include "VelmarFloatEnv.h"

#include <stddef.h>
#include <stdint.h>

#if !defined(_WIN32)
#  include <pthread.h>
#  include <time.h>
#  include <unistd.h>
#  define VELMARC_MAPS_THREADS 1
#endif

namespace
{

// About this many pixels a band: a few milliseconds of work, so that the
// calling thread reports often enough and the last bands end together.
const uint32_t kBandPixels = 1u << 15;

// At most this many threads, whatever is asked.
const uint32_t kMaxThreads = 256;

// The least time between two calls of the progress callback.
const uint64_t kProgressIntervalMs = 100;

struct SMapsJob
{
    const velmar::SContinuousChain* pChain;
    int nWidth;
    int nHeight;
    int nBandRows;
    int nBands;
    float* pMapX;
    float* pMapY;
    // Shared between the threads (atomic where there are several).
    int nNextBand;
    int nDoneRows;
    int nStop;
    uint64_t nImprecise;
};

int LoadInt(const int& nValue)
{
#if defined(VELMARC_MAPS_THREADS)
    return __atomic_load_n(&nValue, __ATOMIC_ACQUIRE);
#else
    return nValue;
#endif
}

int FetchAdd(int& nValue, int nAdd)
{
#if defined(VELMARC_MAPS_THREADS)
    return __atomic_fetch_add(&nValue, nAdd, __ATOMIC_ACQ_REL);
#else
    const int nOld = nValue;
    nValue += nAdd;
    return nOld;
#endif
}

void AddCount(uint64_t& nValue, uint64_t nAdd)
{
#if defined(VELMARC_MAPS_THREADS)
    __atomic_fetch_add(&nValue, nAdd, __ATOMIC_RELAXED);
#else
    nValue += nAdd;
#endif
}

void StoreInt(int& nValue, int nNew)
{
#if defined(VELMARC_MAPS_THREADS)
    __atomic_store_n(&nValue, nNew, __ATOMIC_RELEASE);
#else
    nValue = nNew;
#endif
}

// The next band to compute into nBand; false when none is left or the work
// was cancelled.
bool TakeBand(SMapsJob& job, int& nBand)
{
    if (LoadInt(job.nStop) != 0)
        return false;
    nBand = FetchAdd(job.nNextBand, 1);
    return nBand < job.nBands;
}

void RunBand(SMapsJob& job, int nBand)
{
    const int nBegin = nBand * job.nBandRows;
    const int nEnd = job.nHeight - nBegin < job.nBandRows ? job.nHeight : nBegin + job.nBandRows;
    AddCount(job.nImprecise, velmar::InverseMapRows(*job.pChain, job.nWidth, nBegin, nEnd, job.pMapX, job.pMapY));
    FetchAdd(job.nDoneRows, nEnd - nBegin);
}

#if !defined(_WIN32)
uint64_t MillisecondsNow()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}
#endif

#if defined(VELMARC_MAPS_THREADS)
extern "C" void* MapsWorker(void* pJob)
{
    SMapsJob& job = *static_cast<SMapsJob*>(pJob);
    // A new thread's floating-point environment is not the caller's
    // guarded one: each worker switches to the defined one itself.
    const velmar::CFloatEnvGuard guard;
    int nBand;
    while (TakeBand(job, nBand))
        RunBand(job, nBand);
    return nullptr;
}
#endif

} // namespace

uint32_t velmar::capi::MapsThreadCount(uint32_t nThreads)
{
#if defined(VELMARC_MAPS_THREADS)
    if (nThreads == 0)
    {
        const long nCores = sysconf(_SC_NPROCESSORS_ONLN);
        nThreads = nCores < 1 ? 1u : (nCores > static_cast<long>(kMaxThreads) ? kMaxThreads
                                                                               : static_cast<uint32_t>(nCores));
    }
    return nThreads > kMaxThreads ? kMaxThreads : nThreads;
#else
    (void)nThreads;
    return 1;
#endif
}

int32_t velmar::capi::ComputeMaps(const SContinuousChain& chain, int nWidth, int nHeight, float* pMapX,
                                  float* pMapY, uint32_t nThreads, velmar_progress_fn pfnProgress,
                                  void* pContext, uint64_t* pnImprecise)
{
    SMapsJob job;
    job.pChain = &chain;
    job.nWidth = nWidth;
    job.nHeight = nHeight;
    // 32-bit arithmetic: the MSVC-ABI build has no 64-bit division routine.
    const uint32_t nRows = kBandPixels / static_cast<uint32_t>(nWidth);
    job.nBandRows = nRows < 1 ? 1 : static_cast<int>(nRows);
    job.nBands = (nHeight - 1) / job.nBandRows + 1;
    job.pMapX = pMapX;
    job.pMapY = pMapY;
    job.nNextBand = 0;
    job.nDoneRows = 0;
    job.nStop = 0;
    job.nImprecise = 0;

    uint32_t nCount = MapsThreadCount(nThreads);
    if (nCount > static_cast<uint32_t>(job.nBands))
        nCount = static_cast<uint32_t>(job.nBands);

#if defined(VELMARC_MAPS_THREADS)
    // The workers besides the calling thread; one that cannot be started
    // leaves its share to the others.
    pthread_t aWorkers[kMaxThreads];
    uint32_t nStarted = 0;
    for (uint32_t i = 1; i < nCount; ++i)
    {
        if (pthread_create(&aWorkers[nStarted], nullptr, MapsWorker, &job) != 0)
            break;
        ++nStarted;
    }
#endif

    const uint64_t nTotal = static_cast<uint64_t>(nWidth) * static_cast<uint64_t>(nHeight);
    // The first report comes after the calling thread's first band, so that
    // even a short call can be cancelled; later ones at the interval.
    bool bReported = false;
    uint64_t nLastReport = 0;
    bool bCancelled = false;
    int nBand;
    while (TakeBand(job, nBand))
    {
        RunBand(job, nBand);
        if (pfnProgress == nullptr)
            continue;
#if defined(_WIN32)
        // Without a clock that this build can call (the MSVC-ABI DLL links
        // no system library), about one report in every 2 % of the bands.
        const uint64_t nNow = static_cast<uint64_t>(nBand);
        const uint64_t nInterval = static_cast<uint64_t>(job.nBands / 50 + 1);
#else
        const uint64_t nNow = MillisecondsNow();
        const uint64_t nInterval = kProgressIntervalMs;
#endif
        if (bReported && nNow - nLastReport < nInterval)
            continue;
        bReported = true;
        nLastReport = nNow;
        const uint64_t nDone = static_cast<uint64_t>(LoadInt(job.nDoneRows)) * static_cast<uint64_t>(nWidth);
        if (nDone < nTotal && pfnProgress(pContext, nDone, nTotal) != 0)
        {
            bCancelled = true;
            StoreInt(job.nStop, 1);
            break;
        }
    }

#if defined(VELMARC_MAPS_THREADS)
    for (uint32_t i = 0; i < nStarted; ++i)
        pthread_join(aWorkers[i], nullptr);
#endif
    if (bCancelled)
        return VELMAR_ERROR_CANCELLED;
    // Every worker has been joined: its additions are seen.
    if (pnImprecise != nullptr)
        *pnImprecise = job.nImprecise;
    if (pfnProgress != nullptr)
        pfnProgress(pContext, nTotal, nTotal);
    return VELMAR_OK;
}
