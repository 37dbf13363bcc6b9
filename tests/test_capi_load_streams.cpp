// velmar_load on files that are not regular files: a pipe is opened once and
// read once (its writer has gone by the time the load is done), and a device
// that never ends is refused after the cap instead of being read for ever.
#include "TestSupport.h"

#include <velmarc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct SLoad
{
    int32_t nStatus = -1;
    velmar_parameters params = velmar_parameters();
    std::vector<int32_t> vecWarnings;
};

SLoad Load(const std::string& strPath)
{
    SLoad load;
    velmar_handle* pHandle = nullptr;
    EXPECT_EQ(velmar_create(&pHandle), VELMAR_OK);
    load.nStatus = velmar_load(pHandle, strPath.c_str(), 0);
    load.params.struct_size = sizeof load.params;
    velmar_get_parameters(pHandle, &load.params);
    velmar_load_info info;
    info.struct_size = sizeof info;
    velmar_get_load_info(pHandle, &info);
    for (uint32_t i = 0; i < info.warning_count; ++i)
    {
        velmar_warning warning;
        warning.struct_size = sizeof warning;
        if (velmar_get_warning(pHandle, i, &warning) == VELMAR_OK)
            load.vecWarnings.push_back(warning.code);
    }
    velmar_destroy(pHandle);
    return load;
}

// Loads strBytes through a FIFO whose writer writes them and closes.
SLoad LoadThroughPipe(const std::string& strBytes)
{
    // A load that stops reading leaves the writer a pipe without a reader.
    std::signal(SIGPIPE, SIG_IGN);
    unlink("pipe.ini");
    EXPECT_EQ(mkfifo("pipe.ini", 0600), 0);
    std::thread writer([&strBytes] {
        std::ofstream pipe("pipe.ini", std::ios::binary);
        pipe << strBytes;
    });
    const SLoad load = Load("pipe.ini");
    writer.join();
    return load;
}

TEST(CapiLoadStreams, APipeLoadsAsTheSameFileWould)
{
    CScratchFolder folder;
    SConfig config;
    config.fAngle = 1.25f;
    config.nRadius = 900;
    const std::string strText = ParamFileText(config);
    const SLoad piped = LoadThroughPipe(strText);
    ASSERT_EQ(piped.nStatus, VELMAR_OK);
    EXPECT_EQ(piped.params.rotation, 1.25f);
    EXPECT_EQ(piped.params.sphere_radius, 900);

    // The warning that only the file's first bytes show (UTF-16 that the
    // reader takes for GBK: a first character that is not ASCII) comes from
    // the one reading of the pipe, as from the regular file.
    const std::string strUtf16("\x2D\x4E=\x00" "1\x00\r\x00\n\x00\x2D\x4E=\x00" "2\x00\r\x00\n\x00", 20);
    folder.Write("utf16.ini", strUtf16);
    const SLoad file = Load("utf16.ini");
    const SLoad pipe = LoadThroughPipe(strUtf16);
    ASSERT_EQ(file.nStatus, VELMAR_OK);
    ASSERT_EQ(pipe.nStatus, VELMAR_OK);
    EXPECT_EQ(pipe.vecWarnings, file.vecWarnings);
    EXPECT_NE(std::find(pipe.vecWarnings.begin(), pipe.vecWarnings.end(), VELMAR_WARNING_UTF16_WITHOUT_MARK),
              pipe.vecWarnings.end());
}

TEST(CapiLoadStreams, APipeWithinTheCapLoadsAndOneBeyondItIsRefused)
{
    CScratchFolder folder;
    SConfig config;
    config.nWidth = 800;
    // Just within 16 MiB: the parameters, then comment lines.
    std::string strText = ParamFileText(config);
    const std::string strComment = "; " + std::string(1000, 'x') + "\r\n";
    while (strText.size() + strComment.size() <= 16u * 1024u * 1024u)
        strText += strComment;
    const SLoad within = LoadThroughPipe(strText);
    EXPECT_EQ(within.nStatus, VELMAR_OK);
    EXPECT_EQ(within.params.width, 800);

    const SLoad beyond = LoadThroughPipe(strText + std::string(strComment.size(), ' '));
    EXPECT_EQ(beyond.nStatus, VELMAR_ERROR_FILE_UNREADABLE);
    EXPECT_EQ(beyond.params.width, 0) << "the handle is as it was";
}

TEST(CapiLoadStreams, AnEndlessDeviceIsRefused)
{
    for (const char* pszDevice : {"/dev/zero", "/dev/urandom"})
    {
        const SLoad load = Load(pszDevice);
        EXPECT_EQ(load.nStatus, VELMAR_ERROR_FILE_UNREADABLE) << pszDevice;
    }
}

} // namespace
