/*
 * Runs each process in its own scratch folder, so the relative file name that is written, removed
 * and loaded resolves there. EnterScratchFolder therefore has to come before the file calls.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Empty until the folder is entered, which also marks that step as still to do.
std::string g_strFolder;

void RemoveScratchFolder()
{
    std::error_code error;
    // Steps out first, since some systems refuse to remove the current folder; the error codes
    // keep this exit handler from throwing.
    fs::current_path(fs::temp_directory_path(), error);
    fs::remove_all(g_strFolder, error);
}

} // namespace

char velmar_fuzz::g_szParamFile[] = "CorrectPara.ini";

void velmar_fuzz::Require(bool bCondition)
{
    if (!bCondition)
        std::abort();
}

void velmar_fuzz::EnterScratchFolder()
{
    if (!g_strFolder.empty())
        return;
    // One folder per process, so that parallel fuzzing jobs do not share it.
    const fs::path path = fs::temp_directory_path() / ("velmar-fuzz-" + std::to_string(getpid()));
    std::error_code error;
    fs::remove_all(path, error);
    fs::create_directory(path);
    fs::current_path(path);
    g_strFolder = path.string();
    std::atexit(RemoveScratchFolder);
}

void velmar_fuzz::WriteParamFile(const uint8_t* pData, size_t nSize)
{
    std::FILE* pFile = std::fopen(g_szParamFile, "wb");
    Require(pFile != nullptr);
    Require(nSize == 0 || std::fwrite(pData, 1, nSize, pFile) == nSize);
    // Closing flushes buffered bytes, so a write error may first show here.
    Require(std::fclose(pFile) == 0);
}

void velmar_fuzz::RemoveParamFile()
{
    std::remove(g_szParamFile);
}

unsigned velmar_fuzz::CInputTail::Byte()
{
    if (m_nLeft == 0)
        return 0;
    return m_pData[--m_nLeft];
}

uint32_t velmar_fuzz::CInputTail::Word()
{
    uint32_t nWord = 0;
    // The input's last byte ends up highest: a tail of 01 02 03 04 gives 0x04030201, and a lone 05
    // gives 0x05000000.
    for (int i = 0; i < 4; ++i)
        nWord = (nWord << 8) | Byte();
    return nWord;
}
