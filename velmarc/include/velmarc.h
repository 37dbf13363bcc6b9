/*
 * velmarc: the C interface of the Velmar correction library.
 *
 * One header for hosts in any language: plain C (C89 and later, and C++),
 * an opaque handle, fixed-width integer types and, on Windows, the __cdecl
 * calling convention spelled out. The results are those of CVelmar bit for
 * bit: the library is built from the same sources.
 *
 * Every call that can fail returns a status (int32_t): VELMAR_OK (0) or one
 * of the VELMAR_ERROR_ codes below; velmar_status_message names it. Nothing
 * is thrown across the interface, and no call touches global state.
 *
 * Threads: a handle may be used by any number of threads at once for the
 * calls that only read it (velmar_correct, velmar_correct_array,
 * velmar_get_...); velmar_load, velmar_load_w, velmar_set_parameters,
 * velmar_fit and velmar_destroy need the handle to themselves. Separate
 * handles share nothing.
 *
 * Strings: every text is UTF-8 and zero-terminated. A string handed out by a
 * velmar_get_ call stays valid while its handle lives and until the next
 * velmar_load, velmar_load_w, velmar_set_parameters or velmar_fit on it.
 *
 * Structs: each begins with struct_size, which the caller sets to
 * sizeof(the struct) before a call; a call refuses a size it does not know
 * (VELMAR_ERROR_STRUCT_SIZE). Later versions only add fields at the end and
 * keep accepting the sizes of earlier ones.
 */
#ifndef VELMARC_H
#define VELMARC_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  define VELMAR_CALL __cdecl
#  if defined(VELMARC_STATIC)
#    define VELMARC_API
#  elif defined(VELMARC_BUILDING_DLL)
#    define VELMARC_API __declspec(dllexport)
#  else
#    define VELMARC_API __declspec(dllimport)
#  endif
#else
#  define VELMAR_CALL
#  if defined(__GNUC__)
#    define VELMARC_API __attribute__((visibility("default")))
#  else
#    define VELMARC_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Statuses ---------------------------------------------------------- */

#define VELMAR_OK 0
/* A handle, pointer or path argument is null. */
#define VELMAR_ERROR_NULL_ARGUMENT 1
/* A struct's struct_size is not one this version knows. */
#define VELMAR_ERROR_STRUCT_SIZE 2
/* Memory ran out; the handle is as it was before the call. */
#define VELMAR_ERROR_OUT_OF_MEMORY 3
/* The path is not valid UTF-8 (or, for velmar_load_w, not valid UTF-16). */
#define VELMAR_ERROR_INVALID_PATH 4
/* The file does not exist. The handle is as it was. */
#define VELMAR_ERROR_FILE_MISSING 5
/* The path names a folder. The handle is as it was. */
#define VELMAR_ERROR_FILE_IS_FOLDER 6
/* The file cannot be opened for another reason (permissions; also a name
   the file system refuses, such as one too long) or cannot be read to its
   end (a read error, or a file that is no regular file, such as a pipe or a
   device, and gives more than 16 MiB without ending). The handle is as it
   was. */
#define VELMAR_ERROR_FILE_UNREADABLE 7
/* A strict load found a problem: a key missing or unparsable, a key or
   section given twice, an unknown key, or a warning. The handle's correction
   is as it was; its diagnostics describe the refused file. */
#define VELMAR_ERROR_STRICT 8
/* An index beyond the count of its list. */
#define VELMAR_ERROR_INDEX 9
/* Flags that this version does not know. */
#define VELMAR_ERROR_FLAGS 10
/* n points do not fit into the address space. */
#define VELMAR_ERROR_TOO_MANY_POINTS 11
/* velmar_invert: no raw point maps to the target (see there). */
#define VELMAR_ERROR_NO_INVERSE 12
/* velmar_invert: a raw point was found, and written, but none in double
   precision maps within 1e-6 pixels of the target (the chain is too steep
   there: at the sphere's rim, near the keystone horizon). */
#define VELMAR_ERROR_IMPRECISE 13
/* velmar_invert_exact: the raw points that could map to the target are too
   many to try (more than 2^22); nothing was searched. */
#define VELMAR_ERROR_SEARCH_TOO_LARGE 14
/* velmar_remap_maps: the image has no pixels, or n is not its width times
   its height. */
#define VELMAR_ERROR_IMAGE_SIZE 15
/* velmar_fit: the pairs allow no fit (the handle's image has no pixels, no
   stage is chosen, too few pairs, a target not finite, all targets equal, or
   two pairs of one point with different targets). */
#define VELMAR_ERROR_FIT_INPUT 16
/* velmar_fit: this build has no fitting (VelmarC.dll of the MSVC-ABI build,
   which has no C++ standard library for the solver). */
#define VELMAR_ERROR_NOT_AVAILABLE 17
/* A progress callback asked to stop: the call was cancelled and left the
   handle, and every output it documents as such, as they were. */
#define VELMAR_ERROR_CANCELLED 18
/* velmar_fit_with: the pairs determine the fit poorly (a combination of the
   fitted values is undetermined, or the corrected position somewhere in the
   image is uncertain beyond the bound); the handle is left as it was, and
   the result, when given, is filled so that the caller sees why. */
#define VELMAR_ERROR_FIT_UNCERTAIN 19
/* velmar_correct_continuous: the chain without truncation has no value at
   the point (it is not finite, the keystone depth is 0 there, or the result
   is beyond the double range). The outputs are as they were. */
#define VELMAR_ERROR_NO_VALUE 20

/* ---- Values ------------------------------------------------------------ */

typedef struct velmar_handle velmar_handle;

typedef struct velmar_point
{
    int32_t x;
    int32_t y;
} velmar_point;

/* The fifteen parameters of the parameter file, as the library holds them.
   The keystone points are in the frame centred on the image (x to the right,
   y downward). */
typedef struct velmar_parameters
{
    uint32_t struct_size;
    int32_t width;               /* pixels */
    int32_t height;              /* pixels */
    float rotation;              /* degrees; 0 switches the rotation off */
    int32_t sphere_radius;       /* pixels; 0 switches the spherical stage off */
    int32_t projection_distance; /* pixels */
    int32_t keystone[6];         /* Ax, Ay, Bx, By, Cx, Cy, pixels */
    float shear_x;               /* stored; no stage uses them */
    float shear_y;
    float scale_x;
    float scale_y;
} velmar_parameters;

/* Bits of velmar_derived.stages. */
#define VELMAR_STAGE_ROTATION 1u
#define VELMAR_STAGE_SPHERICAL 2u
#define VELMAR_STAGE_KEYSTONE 4u

/* What the library derives from the parameters. */
typedef struct velmar_derived
{
    uint32_t struct_size;
    uint32_t stages;             /* the VELMAR_STAGE_ bits of the stages that run */
    int32_t centre_x;            /* the image centre, width / 2 and height / 2 */
    int32_t centre_y;
    double half_diagonal;        /* sqrt(width^2 + height^2) / 2 */
    float plane_points[3][3];    /* the keystone points A, B, C lifted: x, y, z */
    float plane_normal[3];       /* (C - A) x (B - A) */
    /* The range of the keystone scale factor D / (D - h) over the image's
       pixels, worked out in double precision; both 0 when it has no finite
       range there (the stage off, no plane, the plane reaching the
       projection point, an image without pixels). */
    double keystone_factor_min;
    double keystone_factor_max;
} velmar_derived;

/* ---- Diagnostics of the last load -------------------------------------- */

/* velmar_load_info.encoding */
#define VELMAR_ENCODING_NONE -1      /* the handle has loaded no file */
#define VELMAR_ENCODING_GBK 0
#define VELMAR_ENCODING_UTF8 1       /* no byte-order mark */
#define VELMAR_ENCODING_UTF8_BOM 2
#define VELMAR_ENCODING_UTF16LE 3    /* with a byte-order mark */
#define VELMAR_ENCODING_UTF16BE 4    /* with a byte-order mark */
#define VELMAR_ENCODING_UTF16LE_NO_MARK 5 /* without a mark, told by its first character */
#define VELMAR_ENCODING_UTF16BE_NO_MARK 6

typedef struct velmar_load_info
{
    uint32_t struct_size;
    int32_t encoding;            /* VELMAR_ENCODING_ */
    uint32_t key_count;          /* 15 after a load of a file, else 0 */
    uint32_t duplicate_count;
    uint32_t unknown_key_count;
    uint32_t warning_count;
    const char* encoding_name;   /* such as "UTF-8 with a byte-order mark" */
} velmar_load_info;

/* velmar_key.status */
#define VELMAR_KEY_READ 0
#define VELMAR_KEY_MISSING 1     /* section or key not in the file */
#define VELMAR_KEY_UNPARSABLE 2  /* found, but not a value of its type */

/* One of the fifteen keys, in the order the library reads them. */
typedef struct velmar_key
{
    uint32_t struct_size;
    int32_t status;              /* VELMAR_KEY_ */
    int32_t line;                /* 1-based line of the key; 0 when missing */
    int32_t is_integer;          /* 1 for an integer key, 0 for a real one */
    const char* section;
    const char* key;
    const char* text;            /* the value text as stored; null when missing */
} velmar_key;

/* A key given more than once in its section, or a section given more than
   once (key is then null). The first one counts; the others are ignored,
   and the keys of a repeated section with them. */
typedef struct velmar_duplicate
{
    uint32_t struct_size;
    int32_t first_line;          /* the one that counts */
    int32_t repeat_line;         /* the first ignored one */
    int32_t count;               /* occurrences in all, 2 or more */
    const char* section;
    const char* key;             /* null for a repeated section */
    int32_t ignored_keys;        /* a repeated section: the key lines under its repeats */
} velmar_duplicate;

/* A key that the library does not read in its section, or a key before the
   first section. */
typedef struct velmar_unknown_key
{
    uint32_t struct_size;
    int32_t line;
    const char* section;         /* "" for a key before the first section */
    const char* key;
    const char* suggestion;      /* the library's key it is probably meant to be, or null */
    const char* suggestion_section; /* that key's section, or null */
} velmar_unknown_key;

/* velmar_warning.code; the name beside each is velmar_warning.name, stable
   across versions. */
#define VELMAR_WARNING_NOT_GBK 1                /* "not-gbk": saved in another encoding */
#define VELMAR_WARNING_UTF16_WITHOUT_MARK 2     /* "utf16-without-mark": looks like UTF-16 without a byte-order mark */
#define VELMAR_WARNING_EMPTY_IMAGE 3            /* "empty-image": 0 x 0, every point becomes (0, 0) */
#define VELMAR_WARNING_NO_PIXELS 4              /* "no-pixels": a size 0 or negative */
#define VELMAR_WARNING_SIZE_BEYOND_RANGE 5      /* "size-beyond-range": width^2 + height^2 above 2^31 - 1 */
#define VELMAR_WARNING_CORNER_BEYOND_SPHERE 6   /* "corner-beyond-sphere" */
#define VELMAR_WARNING_KEYSTONE_COLLINEAR 7     /* "keystone-collinear": no plane */
#define VELMAR_WARNING_PROJECTION_DISTANCE_ZERO 8 /* "projection-distance-zero" */
#define VELMAR_WARNING_KEYSTONE_FOLDS 9         /* "keystone-folds": the plane reaches the projection point */
#define VELMAR_WARNING_KEYSTONE_FROM_PREVIOUS 10 /* "keystone-from-previous": a coordinate taken from the previous point */
#define VELMAR_WARNING_TRAILING_TEXT 11         /* "trailing-text": a value with text after its number */
#define VELMAR_WARNING_KEYS_BEFORE_SECTION 12   /* "keys-before-section": ignored key lines */
#define VELMAR_WARNING_OVERLONG_LINE 13         /* "overlong-line": lines over 4096 bytes, skipped */
#define VELMAR_WARNING_UNMATCHABLE_NAME 14      /* "unmatchable-name": a name no query can match */
#define VELMAR_WARNING_LIMIT_REACHED 15         /* "limit-reached": the reader's limits cut the file short */
#define VELMAR_WARNING_ROTATION_NOT_FINITE 16   /* "rotation-not-finite": the rotation stage leaves points in place */

typedef struct velmar_warning
{
    uint32_t struct_size;
    int32_t code;                /* VELMAR_WARNING_ */
    const char* name;            /* the stable name, such as "keystone-collinear" */
    const char* message;         /* one sentence, English */
} velmar_warning;

/* ---- Progress ----------------------------------------------------------- */

/* Called by the long calls that take one (the fit, the remap maps) from the
   calling thread, with the work done so far and the whole of it in the
   call's own units (done <= total), a few times a second at most and once
   at the end. Returning nonzero cancels the call, which then returns
   VELMAR_ERROR_CANCELLED. context is the caller's own, handed through. */
typedef int32_t (VELMAR_CALL* velmar_progress_fn)(void* context, uint64_t done, uint64_t total);

/* ---- Calls -------------------------------------------------------------- */

/* The library's version, such as "1.0.0". */
VELMARC_API const char* VELMAR_CALL velmar_version(void);

/* A short English text for a status; "unknown status" for a code that is
   none. Never null; static storage. */
VELMARC_API const char* VELMAR_CALL velmar_status_message(int32_t status);

/* The text of a single-precision value as the library shows it (its load
   messages and warnings, the velmar tool's check report and the files
   velmar write makes): for zero and magnitudes from 1e-4 to below 1e15 the
   fewest decimals, without an exponent, that the library's reader reads
   back as the same float ("30", "0.0001", "-0", "0.33333334"); otherwise
   the fewest significant digits with an exponent ("1e-05",
   "3.4028235e+38"); "inf", "-inf" or "nan" for those. The point is '.'
   whatever the locale. Writes the text and its terminating zero to buffer,
   which has room for VELMAR_FLOAT_TEXT_SIZE bytes, and returns the text's
   length; a null buffer gives 0. Never fails otherwise. */
#define VELMAR_FLOAT_TEXT_SIZE 32
VELMARC_API size_t VELMAR_CALL velmar_format_float(float value, char* buffer);

/* A new handle in CVelmar's starting state (a 0 x 0 image, no stage runs:
   every point stays where it is), into *out. On failure *out is null. */
VELMARC_API int32_t VELMAR_CALL velmar_create(velmar_handle** out);

/* A new handle configured from the values, exactly as loading a file that
   gives them does (so the keystone stage runs). On failure *out is null. */
VELMARC_API int32_t VELMAR_CALL velmar_create_from_parameters(const velmar_parameters* params,
                                                              velmar_handle** out);

/* Releases the handle; null is allowed. */
VELMARC_API void VELMAR_CALL velmar_destroy(velmar_handle* handle);

/* Configures the handle from the values as velmar_create_from_parameters
   does; its diagnostics are cleared. */
VELMARC_API int32_t VELMAR_CALL velmar_set_parameters(velmar_handle* handle,
                                                      const velmar_parameters* params);

/* velmar_load flags */
#define VELMAR_LOAD_STRICT 1u

/* Loads the parameter file at utf8_path (a UTF-8 path, relative to the
   current folder unless absolute; the current folder is never changed) as
   CVelmar::ReadInitPara loads "CorrectPara.ini": a key that is missing or
   does not parse leaves its parameter as it was, except a keystone
   coordinate, which takes the previous point's (0 for point A); the
   keystone stage runs afterwards. The diagnostics of the file are kept in
   the handle. The file is opened once and read once: a pipe (a FIFO,
   <(...)) or a device loads when it ends within 16 MiB, and one that gives
   more (/dev/zero) is refused with VELMAR_ERROR_FILE_UNREADABLE after
   reading that much; a regular file is read to its end, whatever its size.

   A file that cannot be opened (VELMAR_ERROR_FILE_MISSING, _FILE_IS_FOLDER,
   _FILE_UNREADABLE) leaves the handle as it was, diagnostics included.
   With VELMAR_LOAD_STRICT any problem (see VELMAR_ERROR_STRICT) refuses the
   file: the correction stays as it was and the diagnostics are those of the
   refused file. */
VELMARC_API int32_t VELMAR_CALL velmar_load(velmar_handle* handle, const char* utf8_path,
                                            uint32_t flags);

#if defined(_WIN32)
/* velmar_load with a UTF-16 path. */
VELMARC_API int32_t VELMAR_CALL velmar_load_w(velmar_handle* handle, const wchar_t* path,
                                              uint32_t flags);
#endif

VELMARC_API int32_t VELMAR_CALL velmar_get_parameters(const velmar_handle* handle,
                                                      velmar_parameters* out);
VELMARC_API int32_t VELMAR_CALL velmar_get_derived(const velmar_handle* handle,
                                                   velmar_derived* out);

/* CVelmar::CoordCorrect of (x, y), into *out. */
VELMARC_API int32_t VELMAR_CALL velmar_correct(const velmar_handle* handle, int32_t x, int32_t y,
                                               velmar_point* out);

/* velmar_correct of (x, y) into *out, and into *saturated 1 when a
   coordinate met a limit of the 32-bit range on the way (a stage or a frame
   conversion saturated it), else 0. The result alone does not show it: a
   later stage may bring the point back. */
VELMARC_API int32_t VELMAR_CALL velmar_correct_traced(const velmar_handle* handle, int32_t x,
                                                      int32_t y, velmar_point* out,
                                                      int32_t* saturated);

/* Corrects in[0..n-1] into out[0..n-1], each point as velmar_correct does.
   in and out are the same array or do not overlap; both may be null when n
   is 0. */
VELMARC_API int32_t VELMAR_CALL velmar_correct_array(const velmar_handle* handle,
                                                     const velmar_point* in, velmar_point* out,
                                                     size_t n);

/* ---- The other direction: from corrected points to raw points ---------

   The correction truncates after every stage, so its map of integer points
   is many-to-one in places and leaves holes in others. The exact inverse
   answers which integer raw points correct to a given point; the continuous
   inverse inverts the same chain without truncation (the stages' documented
   formulas in double precision), for resampling whole images. Both only
   read the handle: any number of threads may call them at once. */

/* Every integer raw point whose velmar_correct result is (x, y), each one
   confirmed by the correction itself: *count receives their number, and the
   first min(*count, capacity) go to points (which may be null when capacity
   is 0). VELMAR_ERROR_SEARCH_TOO_LARGE sets *count to 0. */
VELMARC_API int32_t VELMAR_CALL velmar_invert_exact(const velmar_handle* handle, int32_t x,
                                                    int32_t y, velmar_point* points,
                                                    uint32_t capacity, uint32_t* count);

/* The real raw point (*raw_x, *raw_y) that the chain without truncation maps
   to the corrected point (x, y), within 1e-6 pixels. VELMAR_ERROR_NO_INVERSE,
   leaving the outputs as they were: the target is not finite, the image is
   0 x 0 with a stage on, the keystone plane reaches the projection point at
   the centre, or the target lies on the keystone horizon, which no point
   reaches. VELMAR_ERROR_IMPRECISE writes the best point found. */
VELMARC_API int32_t VELMAR_CALL velmar_invert(const velmar_handle* handle, double x, double y,
                                              double* raw_x, double* raw_y);

/* The maps of cv2.remap that resample the raw image into the corrected one:
   for the corrected pixel (x, y), map_x[i] and map_y[i] (i = y * width + x)
   receive velmar_invert's raw point rounded to float, or -1 and -1 where it
   finds none (VELMAR_ERROR_NO_INVERSE, or a point beyond the float range).
   n is width * height of the handle's image, the length of both arrays. */
VELMARC_API int32_t VELMAR_CALL velmar_remap_maps(const velmar_handle* handle, float* map_x,
                                                  float* map_y, size_t n);

/* The chain without truncation at the real screen point (x, y), into
   (*out_x, *out_y): the forward of which velmar_invert is the inverse, and
   the one the maps of velmar_remap_maps resample with. It is the stages'
   documented formulas in double precision, without truncation and without
   rounding to single precision (see docs/c-interface.md for the formulas and
   how far it lies from velmar_correct). VELMAR_ERROR_NO_VALUE leaves the
   outputs as they were. Only reads the handle. */
VELMARC_API int32_t VELMAR_CALL velmar_correct_continuous(const velmar_handle* handle, double x,
                                                          double y, double* out_x, double* out_y);

/* velmar_correct_continuous of n points: in and out hold 2 * n doubles, the
   points' x and y interleaved (x0, y0, x1, y1, ...); in == out is allowed,
   other overlaps are not; both may be null when n is 0. A point where the
   chain has no value receives NaN, NaN; the call still returns VELMAR_OK
   (VELMAR_ERROR_TOO_MANY_POINTS: 2 * n doubles do not fit into the address
   space). */
VELMARC_API int32_t VELMAR_CALL velmar_correct_continuous_array(const velmar_handle* handle,
                                                                const double* in, double* out,
                                                                size_t n);

/* velmar_invert of n corrected points: in and out hold 2 * n doubles,
   interleaved as for velmar_correct_continuous_array (in == out allowed).
   statuses[i], when statuses is not null, receives velmar_invert's status for
   point i: VELMAR_OK, VELMAR_ERROR_IMPRECISE (the best point found is
   written) or VELMAR_ERROR_NO_INVERSE (out receives NaN, NaN, so that the
   point stays marked when statuses is null). The call returns VELMAR_OK
   whatever the points' statuses; its own errors are those of its arguments
   (VELMAR_ERROR_NULL_ARGUMENT, VELMAR_ERROR_TOO_MANY_POINTS), which leave
   out and statuses as they were. */
VELMARC_API int32_t VELMAR_CALL velmar_invert_array(const velmar_handle* handle, const double* in,
                                                    double* out, int32_t* statuses, size_t n);

/* Maps of cv2.remap that agree with velmar_correct, for resampling with the
   nearest neighbour: for the corrected pixel (x, y), i = y * width + x,
   map_x[i] and map_y[i] receive a raw pixel of the image (integers,
   0 <= raw x < width, 0 <= raw y < height) whose velmar_correct result is
   (x, y); where several raw pixels give it, the one nearest to the point
   velmar_invert finds for (x, y) (squared distances compared in single
   precision; ties, and pixels without a continuous inverse, take the first
   raw pixel in row order). -1 and -1 where no raw pixel of the image gives
   (x, y). Raw points outside the image are never sources, since a raw image
   has nothing there. n is width * height of the handle's image, the length
   of both arrays. VELMAR_ERROR_IMAGE_SIZE: the image has no pixels, n is not
   width * height, or a side is above 2^24 (beyond which float holds no
   exact pixel coordinate). VELMAR_ERROR_OUT_OF_MEMORY: the call's scratch
   (4 bytes a pixel, and a row) did not fit; the maps are then as they
   were. Only reads the handle. */
VELMARC_API int32_t VELMAR_CALL velmar_remap_maps_exact(const velmar_handle* handle, float* map_x,
                                                        float* map_y, size_t n);

/* How velmar_remap_maps_with works: struct_size is sizeof(velmar_maps_options). */
typedef struct velmar_maps_options
{
    uint32_t struct_size;
    /* Threads that compute the maps, the calling thread among them; 0: one
       per processor core. On Windows the maps are computed by the calling
       thread alone, whatever is asked, and progress comes about once in
       every 2 % of the work instead of by the clock. */
    uint32_t threads;
    /* May be null. Called from the calling thread with the pixels done of
       width * height: after its first band of rows, then at most ten times
       a second, and once with done ==
       total when all are done (that last call cannot cancel). */
    velmar_progress_fn progress;
    void* progress_context;
    /* May be null. When the call returns VELMAR_OK, receives the number of
       pixels whose raw point was found but maps back onto the pixel only
       within more than 1e-6 pixels (velmar_invert_array's
       VELMAR_ERROR_IMPRECISE; their maps hold that point). Added after the
       first version: a struct_size of offsetof(velmar_maps_options,
       imprecise_pixels) is still taken, without the count. */
    uint64_t* imprecise_pixels;
} velmar_maps_options;

/* velmar_remap_maps, bit for bit whatever the number of threads, with the
   options (null: those of velmar_remap_maps, one thread and no progress).
   VELMAR_ERROR_STRUCT_SIZE for an options struct_size that is not
   sizeof(velmar_maps_options). VELMAR_ERROR_CANCELLED when the progress
   callback returned nonzero: the maps are then partly written (rows that
   were done hold their values, the others what they held or -1), and are
   to be thrown away. Any number of threads may call it at once. */
VELMARC_API int32_t VELMAR_CALL velmar_remap_maps_with(const velmar_handle* handle, float* map_x,
                                                       float* map_y, size_t n,
                                                       const velmar_maps_options* options);

/* ---- Fitting ------------------------------------------------------------ */

/* A measured pair: a point of the image (integers) and where the correction
   should put it (sub-pixel). */
typedef struct velmar_pair
{
    int32_t x;
    int32_t y;
    double target_x;
    double target_y;
} velmar_pair;

/* The fitted values named in velmar_fit_result.poorly_determined. */
#define VELMAR_FIT_VALUE_ANGLE 1u
#define VELMAR_FIT_VALUE_RADIUS 2u
#define VELMAR_FIT_VALUE_KEYSTONE_HEIGHT 4u     /* the keystone plane's height */
#define VELMAR_FIT_VALUE_KEYSTONE_TILT_X 8u     /* its tilt from left to right */
#define VELMAR_FIT_VALUE_KEYSTONE_TILT_Y 16u    /* its tilt from top to bottom */

/* velmar_fit_result.warnings. */
#define VELMAR_FIT_WARNING_UNCERTAIN 1u /* poorly determined (allowed) */
#define VELMAR_FIT_WARNING_COVERAGE 2u  /* the pairs cover less than half the image */
#define VELMAR_FIT_WARNING_OUTLIERS 4u  /* outliers found (listed, or left out) */

typedef struct velmar_fit_result
{
    uint32_t struct_size;
    double rms;          /* pixels, over the pairs, of the fitted values */
    double max;          /* the largest residual */
    double rms_before;   /* the same for the handle's values before the fit */
    double max_before;   /*   with the stages left out switched off */
    int32_t evaluations; /* configurations the search corrected the pairs with */
    /* The fields below are filled when struct_size is the size of this
       whole struct; the size of the struct up to here is accepted as well.
       A standard deviation is NaN for a value not fitted and +infinity for
       one the pairs do not determine. With VELMAR_FIT_ROBUST, rms and max
       are over the pairs kept. */
    double std_angle;                /* degrees */
    double std_radius;               /* pixels */
    double std_keystone[6];          /* each point along its direction from the centre */
    double position_uncertainty_max; /* pixels, one standard deviation, over the image */
    int32_t uncertain_x;             /* where it is largest (screen frame) */
    int32_t uncertain_y;
    double residual_scale;           /* pixels per coordinate, robust, at least 1/sqrt(12) */
    double coverage;                 /* the convex hull of the points over the image area */
    uint32_t outlier_count;          /* outliers listed (or, robust, left out) */
    uint32_t poorly_determined;      /* VELMAR_FIT_VALUE_ bits, where uncertain */
    uint32_t warnings;               /* VELMAR_FIT_WARNING_ bits */
    char message[320];               /* why uncertain, one line in English; "" when not */
} velmar_fit_result;

/* velmar_fit_options.flags. */
#define VELMAR_FIT_ROBUST 1u           /* leave out pairs beyond 5 residual scales and refit */
#define VELMAR_FIT_ALLOW_UNCERTAIN 2u  /* configure the handle even when uncertain */
/* The handle's values are no start: only its image size counts. The fit
   starts from its own starts alone, is measured (rms_before, max_before)
   against the values that change no point (velmar_identity_parameters),
   and keeps their projection distance, shear and scale. */
#define VELMAR_FIT_NO_START 4u

typedef struct velmar_fit_options
{
    uint32_t struct_size;
    uint32_t stages;              /* VELMAR_STAGE_ bits */
    uint32_t flags;               /* VELMAR_FIT_ bits */
    velmar_progress_fn progress;  /* may be null */
    void* progress_context;
    /* Optional (null): the outliers' pair indices, the largest residual
       first, up to outlier_capacity of them (result.outlier_count says how
       many there are); and the residual of every pair, n of them. */
    size_t* outliers;
    size_t outlier_capacity;
    double* residuals;
} velmar_fit_options;

/* Fits the stages of stages (VELMAR_STAGE_ bits) to pairs[0..n-1] and
   configures the handle with the result, as velmar_set_parameters does. The
   handle's values are the start: their image size, projection distance,
   shear and scale are kept, and the result is never worse (in RMS) than
   they are with the stages left out switched off. Deterministic. out may be
   null; its first version's size (up to evaluations) is accepted too.
   Needs the handle to itself, like velmar_set_parameters. A fit the pairs
   determine poorly is not refused here (see velmar_fit_with; the result's
   warnings say so). Statuses: VELMAR_OK, VELMAR_ERROR_NULL_ARGUMENT,
   VELMAR_ERROR_STRUCT_SIZE, VELMAR_ERROR_FLAGS (unknown stage bits),
   VELMAR_ERROR_FIT_INPUT (also a point outside the handle's image),
   VELMAR_ERROR_OUT_OF_MEMORY (the handle as it was),
   VELMAR_ERROR_NOT_AVAILABLE. */
VELMARC_API int32_t VELMAR_CALL velmar_fit(velmar_handle* handle, const velmar_pair* pairs, size_t n,
                                           uint32_t stages, velmar_fit_result* out);

/* velmar_fit with options: the fit checks how well the pairs determine it
   (see docs/c-interface.md) and returns VELMAR_ERROR_FIT_UNCERTAIN, the
   handle as it was and out filled, where they determine it poorly, unless
   VELMAR_FIT_ALLOW_UNCERTAIN is set (then VELMAR_OK, with
   VELMAR_FIT_WARNING_UNCERTAIN). A pair whose point lies outside the
   handle's image is VELMAR_ERROR_FIT_INPUT. The progress callback may
   cancel (VELMAR_ERROR_CANCELLED, the handle and out as they were).
   velmar_fit(h, p, n, s, out) is this call with stages s and the flag
   VELMAR_FIT_ALLOW_UNCERTAIN. Statuses: those of velmar_fit,
   VELMAR_ERROR_FLAGS (unknown stage or option bits),
   VELMAR_ERROR_FIT_UNCERTAIN, VELMAR_ERROR_CANCELLED. */
VELMARC_API int32_t VELMAR_CALL velmar_fit_with(velmar_handle* handle, const velmar_pair* pairs, size_t n,
                                                const velmar_fit_options* options, velmar_fit_result* out);

/* The diagnostics of the last load of a file (see velmar_load). A handle
   that has loaded no file, or was configured from values since, reports
   VELMAR_ENCODING_NONE, no keys, no duplicates and no unknown keys; its
   warnings are then those of its values. */
VELMARC_API int32_t VELMAR_CALL velmar_get_load_info(const velmar_handle* handle,
                                                     velmar_load_info* out);
VELMARC_API int32_t VELMAR_CALL velmar_get_key(const velmar_handle* handle, uint32_t index,
                                               velmar_key* out);
VELMARC_API int32_t VELMAR_CALL velmar_get_duplicate(const velmar_handle* handle, uint32_t index,
                                                     velmar_duplicate* out);
VELMARC_API int32_t VELMAR_CALL velmar_get_unknown_key(const velmar_handle* handle, uint32_t index,
                                                       velmar_unknown_key* out);
VELMARC_API int32_t VELMAR_CALL velmar_get_warning(const velmar_handle* handle, uint32_t index,
                                                   velmar_warning* out);

/* velmar_status_message's companion for the handle: one English sentence
   that names the first problem of the last load of a file or configuration
   from values, with its line where it has one (such as "[S] K is given
   twice: line 2 counts, and line 3 is ignored", S and K the section and key
   names in UTF-8), or "" when it has none; the problems are those that make
   a strict load refuse a file (VELMAR_ERROR_STRICT). The first is, in this
   order: the file's encoding; then, by line, a key that does not parse, a
   key or section given again, an unknown key, and lines the reader skipped;
   then a missing key; then the warnings of the values. A load that cannot
   open its file leaves it as it was, like the other diagnostics. A null
   handle gives "". Never null; valid as the other strings of the handle
   are. */
VELMARC_API const char* VELMAR_CALL velmar_load_message(const velmar_handle* handle);

/* ---- The check report -------------------------------------------------- */

/* The text does not fit the caller's buffer; the call says how long it is. */
#define VELMAR_ERROR_BUFFER_TOO_SMALL 21
/* The handle has loaded no file (it was created or configured from values,
   or every load failed to open its file). */
#define VELMAR_ERROR_NO_FILE 22

/* velmar_check_report flags; with none, the text report. */
#define VELMAR_REPORT_JSON 1u     /* the JSON object of "velmar check --json" */
#define VELMAR_REPORT_STRICT 2u   /* the text report, ending with the reason a
                                     strict load refuses the file, where it has one */
#define VELMAR_REPORT_WARNINGS 4u /* only the report's warning lines, each
                                     ending with a newline ("" for none) */
/* The longest file name velmar_check_report takes, in bytes. */
#define VELMAR_REPORT_MAX_NAME 131072

/* The report of "velmar check" on the file the handle loaded last: the
   parameters as the library read them, with their units and meanings, what
   the library does with them, the errors and the warnings, in the text the
   velmar tool prints (UTF-8, every text that came from the file or the name
   made safe for a terminal: control characters and bytes that are not UTF-8
   as \xNN, invisible formatting characters as \uNNNN), or, with
   VELMAR_REPORT_JSON, the JSON object of "velmar check --json" (bytes that
   are not UTF-8 as U+FFFD). file_name is the file's name as the report shows
   it (any bytes, zero-terminated, at most VELMAR_REPORT_MAX_NAME of them).
   The values shown are those the handle holds: after a strict load that
   refused the file, those it kept.

   *length receives the report's length in bytes, without the terminating
   zero. When capacity > *length the report and a terminating zero are
   written to buffer; otherwise VELMAR_ERROR_BUFFER_TOO_SMALL, and buffer is
   left as it was (buffer may be null when capacity is 0: a call to ask the
   length). Statuses: VELMAR_OK, VELMAR_ERROR_NULL_ARGUMENT (handle,
   file_name or length null, or buffer null with a capacity),
   VELMAR_ERROR_FLAGS (unknown bits, or VELMAR_REPORT_JSON or
   VELMAR_REPORT_WARNINGS with another flag), VELMAR_ERROR_INVALID_PATH
   (file_name longer than VELMAR_REPORT_MAX_NAME), VELMAR_ERROR_NO_FILE,
   VELMAR_ERROR_BUFFER_TOO_SMALL, VELMAR_ERROR_OUT_OF_MEMORY; *length is 0
   after any status but VELMAR_OK and VELMAR_ERROR_BUFFER_TOO_SMALL. Only
   reads the handle. */
VELMARC_API int32_t VELMAR_CALL velmar_check_report(const velmar_handle* handle, const char* file_name,
                                                    uint32_t flags, char* buffer, size_t capacity,
                                                    size_t* length);

/* velmar_terminal_text flags */
#define VELMAR_TEXT_QUOTED 1u /* in double quotes, a double quote inside as \" */

/* Text made safe for a terminal by the rule of the check report, for a
   host's own messages about a file or an argument: control characters and
   bytes that are not UTF-8 as \xNN, the bidirectional controls, the line
   and paragraph separators and the byte-order mark as \uNNNN, a backslash
   doubled. text is any bytes, zero-terminated, at most
   VELMAR_REPORT_MAX_NAME of them. *length, buffer and capacity as for
   velmar_check_report. Statuses: VELMAR_OK, VELMAR_ERROR_NULL_ARGUMENT,
   VELMAR_ERROR_FLAGS, VELMAR_ERROR_INVALID_PATH (text longer than its
   bound), VELMAR_ERROR_BUFFER_TOO_SMALL, VELMAR_ERROR_OUT_OF_MEMORY. */
VELMARC_API int32_t VELMAR_CALL velmar_terminal_text(const char* text, uint32_t flags, char* buffer,
                                                     size_t capacity, size_t* length);

/* ---- Fitting: the checks of the pairs, and values that change nothing ---- */

/* velmar_fit_input.problem: the first problem velmar_fit_check finds, which
   velmar_fit and velmar_fit_with refuse as VELMAR_ERROR_FIT_INPUT. */
#define VELMAR_FIT_INPUT_OK 0
#define VELMAR_FIT_INPUT_BAD_SIZE 1        /* width or height not above 0, or width^2 + height^2 above 2^31 - 1 */
#define VELMAR_FIT_INPUT_NO_STAGES 2       /* stages selects none */
#define VELMAR_FIT_INPUT_TOO_FEW_PAIRS 3   /* fewer pairs with distinct points than the stages need */
#define VELMAR_FIT_INPUT_NOT_FINITE 4      /* a target is not finite or beyond the 32-bit range (pair) */
#define VELMAR_FIT_INPUT_TARGETS_EQUAL 5   /* every target is the same point */
#define VELMAR_FIT_INPUT_CONFLICT 6        /* the point of an earlier pair (other) with another target (pair) */
#define VELMAR_FIT_INPUT_OUTSIDE_IMAGE 7   /* a point outside the image, 0 <= x < width, 0 <= y < height (pair) */

typedef struct velmar_fit_input
{
    uint32_t struct_size;
    int32_t problem;             /* VELMAR_FIT_INPUT_ */
    size_t pair;                 /* the index of the pair it names; 0 when it names none */
    size_t other;                /* VELMAR_FIT_INPUT_CONFLICT: the earlier pair of the same point; else 0 */
    char message[256];           /* one line in English, without the pair's index; "" when OK */
} velmar_fit_input;

/* Checks pairs[0..n-1] for a fit of stages (VELMAR_STAGE_ bits) on an image
   of width x height as velmar_fit_with does before it fits, and writes the
   first problem into *out: the image size first, then the stages, then the
   pairs in their order, then their number and their targets. Returns
   VELMAR_OK whether or not a problem was found (out->problem says);
   VELMAR_ERROR_NULL_ARGUMENT (out null, or pairs null with n above 0),
   VELMAR_ERROR_STRUCT_SIZE, VELMAR_ERROR_FLAGS (unknown stage bits),
   VELMAR_ERROR_OUT_OF_MEMORY, VELMAR_ERROR_NOT_AVAILABLE (a build without
   fitting), which leave *out as it was. Work and memory grow as n log n.
   Touches no handle. */
VELMARC_API int32_t VELMAR_CALL velmar_fit_check(int32_t width, int32_t height, const velmar_pair* pairs,
                                                 size_t n, uint32_t stages, velmar_fit_input* out);

/* The keystone points of a level plane that leaves every point of the
   image where it is, as velmar_fit uses them for a stage it switches off:
   params->keystone receives the image corners (A top left, B top right,
   C bottom left, centred frame) where their lift is exactly 0, otherwise the
   three points (-x, -y), (x, -y), (-x, y) near the corners with the smallest
   lift that is not negative (a factor of at least 1, and so close to it
   that truncation gives the image's integer points back). A projection
   distance of 0 becomes 1000 first. Only the width, the height and the
   projection distance are read; the other fields are left as they are.
   Statuses: VELMAR_OK, VELMAR_ERROR_NULL_ARGUMENT, VELMAR_ERROR_STRUCT_SIZE,
   VELMAR_ERROR_OUT_OF_MEMORY, VELMAR_ERROR_NOT_AVAILABLE (a build without
   fitting); on failure *params is as it was. */
VELMARC_API int32_t VELMAR_CALL velmar_flat_keystone(velmar_parameters* params);

/* The values that change no point of a width x height image, into *out
   (whose struct_size the caller sets): angle 0, radius 0, projection
   distance 1000, the keystone points of velmar_flat_keystone, shear 0,
   scale 1. Statuses: those of velmar_flat_keystone. */
VELMARC_API int32_t VELMAR_CALL velmar_identity_parameters(int32_t width, int32_t height,
                                                           velmar_parameters* out);

/* ---- Text by the library's reader's rules --------------------------------

   For hosts that read and show values as the library does (the velmar tool
   among them): the same rules the reader applies to parameter files. None
   touches a handle or fails otherwise than as said. */

/* The most bytes velmar_load reads from a file that is no regular file (a
   pipe, a device) before it refuses it: 16 MiB. */
#define VELMAR_MAX_STREAM_BYTES (16u * 1024u * 1024u)

/* Reads the number of the reader's syntax for a real value at the start of
   text[0..length): an optional sign, digits with an optional '.' and
   fraction (at least one digit in all), and an optional exponent ('e' or
   'E', an optional sign, digits; no part of the number when no digit
   follows). No blank is skipped before it; what follows it is the caller's
   to judge. Returns its length, 0 when none starts there or text is null.
   value, when not null and a number was found, receives it rounded to the
   nearest float as the reader rounds (ties to even, for any number of
   digits; a zero of its sign where it rounds to zero), or an infinity of
   its sign where it rounds beyond the float range, which the reader
   refuses as a parameter's value. No locale is consulted. */
VELMARC_API size_t VELMAR_CALL velmar_read_number(const char* text, size_t length, float* value);

/* The length, 1 to 4, of the well-formed UTF-8 character at the start of
   text[0..length) (no overlong form, no surrogate, nothing beyond
   U+10FFFF), or 0 when none starts there or text is null: the reader's
   rule for UTF-8 text. code, when not null and a character was found,
   receives its code point. */
VELMARC_API size_t VELMAR_CALL velmar_decode_utf8(const char* text, size_t length, uint32_t* code);

/* velmar_gbk_to_utf8 flags: a byte without a GBK reading (or a lead byte
   without its trail) becomes "\xNN" and the conversion goes on from the next
   byte, as for a message; without it the character becomes U+FFFD, as for a
   value shown as text. */
#define VELMAR_GBK_ESCAPE 1u

/* GBK text (code page 936), text[0..length), as UTF-8 into out, as the
   reader converts names and values: ASCII unchanged, a lead byte and its
   trail byte one character. out has room for 4 * length bytes with
   VELMAR_GBK_ESCAPE and 3 * length without (no character grows more); no
   terminating zero is written. Returns the bytes written; 0 as well for a
   null text or out, unknown flags, or a length above SIZE_MAX / 4. */
VELMARC_API size_t VELMAR_CALL velmar_gbk_to_utf8(const char* text, size_t length, char* out,
                                                  uint32_t flags);

/* velmar_escape_text forms. */
#define VELMAR_ESCAPE_TERMINAL 1u /* the rule of velmar_terminal_text, unquoted:
                                     out has room for 4 * length bytes */
#define VELMAR_ESCAPE_JSON 2u     /* the inside of a JSON string, as the check
                                     report writes it: '"' and '\\' after a
                                     backslash, C0 controls and DEL as \u00nn,
                                     each byte that starts no well-formed UTF-8
                                     character as U+FFFD; out has room for
                                     6 * length bytes */

/* text[0..length) (any bytes, zero bytes included) escaped in one of the
   forms above into out; no quotes around it and no terminating zero are
   written. Returns the bytes written; 0 as well for a null text or out, an
   unknown form, or a length above SIZE_MAX / 6. */
VELMARC_API size_t VELMAR_CALL velmar_escape_text(const char* text, size_t length, uint32_t form,
                                                  char* out);

/* The columns UTF-8 text[0..length) takes on a terminal, as the check report
   aligns its columns: an East Asian wide character 2, a combining mark or a
   zero-width character 0, any other character and each byte that starts no
   well-formed UTF-8 character 1. 0 for a null text. */
VELMARC_API size_t VELMAR_CALL velmar_display_width(const char* text, size_t length);

/* 1 when the code point reorders or breaks the text around it without being
   seen (the bidirectional embeddings, overrides, isolates and marks, the
   line and paragraph separators, the byte-order mark), which the terminal
   rule writes as \uNNNN; else 0. */
VELMARC_API int32_t VELMAR_CALL velmar_is_invisible_format(uint32_t code);

#ifdef __cplusplus
}
#endif

#endif
