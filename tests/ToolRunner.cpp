/*
 * Runs the tool as a child process and hands back its exit status and output. Input and output
 * pass through temporary files, not pipes, so a tool that writes a lot cannot block on a full pipe
 * while the test waits for it. The output files are read only after the child has ended. A failed
 * setup or spawn is recorded as a test failure and returns the default result.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

// A temporary file that is gone when the object is.
class CTempFile
{
public:
    CTempFile()
    {
        m_strPath = (std::filesystem::temp_directory_path() / "velmar-tool-io-XXXXXX").string();
        // mkstemp replaces the six X characters in place, so m_strPath then holds the real name.
        // On failure it returns -1 and the destructor has nothing to close or unlink.
        m_nFd = mkstemp(&m_strPath[0]);
    }
    ~CTempFile()
    {
        if (m_nFd >= 0)
        {
            close(m_nFd);
            unlink(m_strPath.c_str());
        }
    }
    // A copy would close the same descriptor and unlink the same path a second time.
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    int Fd() const { return m_nFd; }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
    int m_nFd = -1;
};

} // namespace

SToolResult RunTool(const std::vector<std::string>& vecArgs, const std::string& strInput,
                    const char* pszStdout, const char* pszStdin)
{
    SToolResult result;
    CTempFile in;
    CTempFile out;
    CTempFile err;
    if (in.Fd() < 0 || out.Fd() < 0 || err.Fd() < 0)
    {
        ADD_FAILURE() << "cannot make temporary files";
        return result;
    }
    {
        // The inner scope closes the stream, which flushes the input before the child opens it.
        std::ofstream file(in.Path(), std::ios::binary);
        file.write(strInput.data(), static_cast<std::streamsize>(strInput.size()));
    }

    std::vector<std::string> vecArgv;
    vecArgv.push_back(VELMAR_TOOL_PATH);
    vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
    // Pointers are taken only once vecArgv is complete, since growing it could move the strings.
    // argv must end with a null pointer.
    std::vector<char*> vecPointers;
    for (std::string& strArg : vecArgv)
        vecPointers.push_back(&strArg[0]);
    vecPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, pszStdin != nullptr ? pszStdin : in.Path().c_str(), O_RDONLY, 0);
    // O_WRONLY comes without O_CREAT, so the file named by pszStdout must already exist.
    if (pszStdout != nullptr)
        posix_spawn_file_actions_addopen(&actions, 1, pszStdout, O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out.Fd(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.Fd(), 2);
    pid_t nPid = 0;
    const int nSpawn = posix_spawn(&nPid, VELMAR_TOOL_PATH, &actions, nullptr, vecPointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nSpawn != 0)
    {
        // posix_spawn returns its error number, so the message uses nSpawn and not errno.
        ADD_FAILURE() << "cannot run " << VELMAR_TOOL_PATH << ": " << std::strerror(nSpawn);
        return result;
    }
    int nStatus = 0;
    while (waitpid(nPid, &nStatus, 0) < 0 && errno == EINTR)
    {
    }
    // An exit with status 3 gives 3; an end by signal 9 gives -9.
    if (WIFEXITED(nStatus))
        result.nExitCode = WEXITSTATUS(nStatus);
    else if (WIFSIGNALED(nStatus))
        result.nExitCode = -WTERMSIG(nStatus);
    result.strOut = ReadFileBytes(out.Path());
    result.strErr = ReadFileBytes(err.Path());
    return result;
}

std::string ReadFileBytes(const std::string& strPath)
{
    // If the file cannot be opened, the first iterator already equals the end and the string is
    // empty.
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::ostream& operator<<(std::ostream& os, const SToolResult& result)
{
    return os << "exit status " << result.nExitCode << "\n--- standard output:\n"
              << result.strOut << "\n--- standard error:\n"
              << result.strErr;
}
