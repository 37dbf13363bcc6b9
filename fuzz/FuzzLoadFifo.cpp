// Fuzzing velmar_load through a pipe: the input is the parameter file, given
// once as a regular file and once through a FIFO whose writer writes it and
// closes. The pipe loads exactly as the file does (status, values, warnings,
// keys), and a choice from the input's tail sometimes pads it past the cap
// of 16 MiB, which the pipe must refuse.
#include "FuzzSupport.h"

#include <velmarc.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using velmar_fuzz::Require;

namespace
{

const char kszPipe[] = "pipe.ini";
const std::size_t kStreamCap = 16u * 1024u * 1024u;

struct SLoad
{
    int32_t nStatus = -1;
    velmar_parameters params = velmar_parameters();
    std::vector<int32_t> vecWarnings;
    std::vector<int32_t> vecKeys;
};

SLoad Load(const char* pszPath)
{
    SLoad load;
    velmar_handle* pHandle = nullptr;
    Require(velmar_create(&pHandle) == VELMAR_OK);
    load.nStatus = velmar_load(pHandle, pszPath, 0);
    load.params.struct_size = sizeof load.params;
    Require(velmar_get_parameters(pHandle, &load.params) == VELMAR_OK);
    velmar_load_info info;
    info.struct_size = sizeof info;
    if (velmar_get_load_info(pHandle, &info) == VELMAR_OK)
    {
        for (uint32_t i = 0; i < info.warning_count; ++i)
        {
            velmar_warning warning;
            warning.struct_size = sizeof warning;
            Require(velmar_get_warning(pHandle, i, &warning) == VELMAR_OK);
            load.vecWarnings.push_back(warning.code);
        }
        for (uint32_t i = 0; i < info.key_count; ++i)
        {
            velmar_key key;
            key.struct_size = sizeof key;
            Require(velmar_get_key(pHandle, i, &key) == VELMAR_OK);
            load.vecKeys.push_back(key.status);
            load.vecKeys.push_back(static_cast<int32_t>(key.line));
        }
    }
    velmar_destroy(pHandle);
    return load;
}

SLoad LoadThroughPipe(const std::string& strBytes)
{
    // libFuzzer's timer signal would interrupt the blocking opens of the
    // FIFO (EINTR); it waits until both ends are done, and the writer
    // thread inherits the mask.
    sigset_t alarm;
    sigset_t saved;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &saved);
    std::thread writer([&strBytes] {
        const int nPipe = open(kszPipe, O_WRONLY);
        if (nPipe < 0)
            return;
        std::size_t nDone = 0;
        while (nDone < strBytes.size())
        {
            const ssize_t nWritten = write(nPipe, strBytes.data() + nDone, strBytes.size() - nDone);
            if (nWritten <= 0)
                break; // the load stopped reading
            nDone += static_cast<std::size_t>(nWritten);
        }
        close(nPipe);
    });
    SLoad load = Load(kszPipe);
    writer.join();
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return load;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static const bool bReady = [] {
        velmar_fuzz::EnterScratchFolder();
        std::signal(SIGPIPE, SIG_IGN);
        return mkfifo(kszPipe, 0600) == 0;
    }();
    Require(bReady);
    velmar_fuzz::CInputTail tail(pData, nSize);
    const std::string strBytes(reinterpret_cast<const char*>(pData), nSize);
    if (tail.Byte() == 0xFF && tail.Byte() == 0xFF)
    {
        // Past the cap: refused, whatever the start.
        std::string strLong = strBytes;
        strLong.append(kStreamCap + 1 - std::min(strLong.size(), kStreamCap), ';');
        Require(LoadThroughPipe(strLong).nStatus == VELMAR_ERROR_FILE_UNREADABLE);
        return 0;
    }
    velmar_fuzz::WriteParamFile(pData, nSize);
    const SLoad file = Load(velmar_fuzz::g_szParamFile);
    velmar_fuzz::RemoveParamFile();
    const SLoad pipe = LoadThroughPipe(strBytes);
    Require(pipe.nStatus == file.nStatus);
    Require(std::memcmp(&pipe.params, &file.params, sizeof file.params) == 0);
    Require(pipe.vecWarnings == file.vecWarnings);
    Require(pipe.vecKeys == file.vecKeys);
    return 0;
}
