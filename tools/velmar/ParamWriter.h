// Writing a parameter file: the text that the library's reader reads back to
// exactly the values given, and putting it in place without ever leaving a
// half-written file.
#ifndef VELMAR_TOOL_PARAM_WRITER_H
#define VELMAR_TOOL_PARAM_WRITER_H

#include <velmarc.h>

#include <string>

namespace velmar
{
namespace tool
{

// The whole file: a comment line naming pszWriter (the tool and its
// version), both sections, all fifteen keys in read order, CRLF line ends.
// Names in GBK, or in UTF-8 after a byte-order mark when bUtf8. Integers in
// decimal, floats as the shortest text that reads back to the same float.
std::string ParamFileBytes(const velmar_parameters& values, bool bUtf8,
                           const std::string& strWriter);

// Reads the file at strPath with the library's reader and compares the
// fifteen values with values, bit for bit. False with a message when the
// file does not load or a value differs.
bool ReadsBackAs(const std::string& strPath, const velmar_parameters& values,
                 std::string& strError);

// Writes strBytes to strPath: into a new temporary file in the same folder,
// which is read back (ReadsBackAs values) and then renamed into place. An
// existing strPath is replaced only when bReplace; otherwise the write fails
// and leaves it as it was; a strPath that exists and is no regular file (a
// folder, a device, a pipe) is never replaced. On any failure the temporary
// file is removed and strPath is untouched; strError says why.
bool WriteParamFile(const std::string& strPath, const std::string& strBytes,
                    const velmar_parameters& values, bool bReplace, std::string& strError);

} // namespace tool
} // namespace velmar

#endif
