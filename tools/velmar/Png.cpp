/*
 * Turns SVG text into a PNG file through librsvg and cairo, or refuses the job when
 * VELMAR_TOOL_PNG is not defined. WritePng parses the text, checks the size and draws on an image
 * in memory, and opens the output file after that, so a picture that cannot be rendered leaves an
 * existing file as it was. The encoded bytes pass from cairo through WritePngBytes to stdio, and
 * the reason of a failed write comes back in SPngFile.
 */
#include "Png.h"

#ifdef VELMAR_TOOL_PNG
#  include <cairo.h>
#  include <librsvg/rsvg.h>

#  include <cerrno>
#  include <cmath>
#  include <cstdio>
#  include <cstring>
#endif

namespace velmar
{
namespace tool
{

#ifdef VELMAR_TOOL_PNG

namespace
{

// Owners of the library objects, released in any case.
struct SHandle
{
    RsvgHandle* pHandle = nullptr;
    cairo_surface_t* pSurface = nullptr;
    cairo_t* pCairo = nullptr;
    GError* pError = nullptr;
    // Each pointer stays null until its object exists, so a return at any step of WritePng
    // releases just what was made by then.
    ~SHandle()
    {
        if (pCairo != nullptr)
            cairo_destroy(pCairo);
        if (pSurface != nullptr)
            cairo_surface_destroy(pSurface);
        if (pHandle != nullptr)
            g_object_unref(pHandle);
        if (pError != nullptr)
            g_error_free(pError);
    }
};

// Larger pictures than this are no picture for a report.
const double kMaxSide = 20000.0;

// The file that cairo writes the PNG into, with the reason of a failed write:
// cairo's own file output reports every failure as a write error.
struct SPngFile
{
    std::FILE* pFile = nullptr;
    int nError = 0;
};

// cairo calls this for each piece of the encoded image. The first errno is kept, since it names
// the cause; the error status makes cairo stop and hand a failure back to WritePng.
cairo_status_t WritePngBytes(void* pClosure, const unsigned char* pData, unsigned int nLength)
{
    SPngFile& file = *static_cast<SPngFile*>(pClosure);
    if (std::fwrite(pData, 1, nLength, file.pFile) == nLength)
        return CAIRO_STATUS_SUCCESS;
    if (file.nError == 0)
        file.nError = errno;
    return CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

bool PngAvailable()
{
    return true;
}

bool WritePng(const std::string& strSvg, const std::string& strPath, std::string& strError)
{
    SHandle handle;
    handle.pHandle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(strSvg.data()),
                                               strSvg.size(), &handle.pError);
    if (handle.pHandle == nullptr)
    {
        strError = std::string("cannot render the picture: ") +
                   (handle.pError != nullptr ? handle.pError->message : "librsvg failed");
        return false;
    }
    double dWidth = 0.0;
    double dHeight = 0.0;
    // Written as a negated range so that NaN is refused as well. A side of 0.5 is refused, one of
    // 20000 is accepted.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.pHandle, &dWidth, &dHeight) ||
        !(dWidth >= 1.0 && dWidth <= kMaxSide && dHeight >= 1.0 && dHeight <= kMaxSide))
    {
        strError = "cannot render the picture: it has no size in pixels";
        return false;
    }
    // A part of a pixel gets a whole one: a width of 100.2 makes an image 101 pixels wide. The
    // viewport below keeps 100.2, so the drawing is not stretched.
    const int nWidth = static_cast<int>(std::ceil(dWidth));
    const int nHeight = static_cast<int>(std::ceil(dHeight));
    handle.pSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, nWidth, nHeight);
    handle.pCairo = cairo_create(handle.pSurface);
    // A new RGB24 surface is black and has no transparency, so without this fill the empty parts
    // of the drawing would come out black.
    cairo_set_source_rgb(handle.pCairo, 1.0, 1.0, 1.0);
    cairo_paint(handle.pCairo);
    const RsvgRectangle viewport = {0.0, 0.0, dWidth, dHeight};
    // cairo_create returns a context even for a surface that could not be made, and that context
    // carries the error. The status check here thus covers the two calls above too.
    if (!rsvg_handle_render_document(handle.pHandle, handle.pCairo, &viewport, &handle.pError) ||
        cairo_status(handle.pCairo) != CAIRO_STATUS_SUCCESS)
    {
        strError = std::string("cannot render the picture: ") +
                   (handle.pError != nullptr ? handle.pError->message : "cairo failed");
        return false;
    }
    cairo_surface_flush(handle.pSurface);
    SPngFile file;
    if (strPath.empty())
    {
        strError = "the file name is empty";
        return false;
    }
    file.pFile = std::fopen(strPath.c_str(), "wb");
    if (file.pFile == nullptr)
    {
        strError = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    const cairo_status_t eStatus = cairo_surface_write_to_png_stream(handle.pSurface, WritePngBytes, &file);
    // Closing writes out what stdio still holds, so a full disk may show up only here. It is done
    // whatever the status of the PNG, which keeps the file from staying open.
    const bool bClosed = std::fclose(file.pFile) == 0;
    if (file.nError == 0 && !bClosed)
        file.nError = errno;
    if (eStatus != CAIRO_STATUS_SUCCESS || !bClosed)
    {
        // The system's reason is preferred; cairo's text serves when the encoding failed without a
        // failed write.
        strError = std::string("cannot write: ") +
                   (file.nError != 0 ? std::strerror(file.nError) : cairo_status_to_string(eStatus));
        return false;
    }
    return true;
}

#else

bool PngAvailable()
{
    return false;
}

bool WritePng(const std::string&, const std::string&, std::string& strError)
{
    strError = "PNG output is not available in this build";
    return false;
}

#endif

} // namespace tool
} // namespace velmar
