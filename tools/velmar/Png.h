// The grid picture as a PNG image, rendered from its SVG by librsvg and cairo
// where the build has them (Linux); elsewhere PngAvailable is false.
#ifndef VELMAR_TOOL_PNG_H
#define VELMAR_TOOL_PNG_H

#include <string>

namespace velmar
{
namespace tool
{

bool PngAvailable();

// Renders the SVG document at its own width and height (in pixels) on white
// and writes it to strPath. Returns false with a message (without the file
// name) in strError when the document cannot be rendered or the file cannot
// be written.
bool WritePng(const std::string& strSvg, const std::string& strPath, std::string& strError);

} // namespace tool
} // namespace velmar

#endif
