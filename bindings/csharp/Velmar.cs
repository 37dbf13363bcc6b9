// Velmar.cs: the C interface of the Velmar library (velmarc.h) for C# hosts.
//
// Add this one file to a project; it needs the native library at run time
// (VelmarC.dll beside the program on Windows, libvelmarc.so on the loader's
// path on Linux) and nothing else. Two layers:
//
// - Velmar.Native: every call of velmarc.h as a P/Invoke declaration, with
//   its structs laid out as the header lays them out. Strings cross as
//   IntPtr: they are UTF-8 (Velmar.Utf8 converts them; Marshal's
//   PtrToStringAnsi would read them in the system's ANSI code page on
//   Windows and garble the Chinese key names).
// - Velmar.Correction: a handle owned by a SafeHandle, whose methods set
//   every struct_size, check the lengths of arrays before the library sees
//   them, and turn a failed status into a VelmarException carrying the
//   status and its message (StrictLoadException for a strict refusal, with
//   the first problem and the file's diagnostics).
//
// Threads: any number of threads may call the reading methods of one
// Correction at once (correct, invert, maps, the getters); a Correction never
// changes once made. The SafeHandle keeps the handle alive during every call,
// so a Dispose on another thread releases it only after calls in flight end.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Velmar
{
    /// <summary>The statuses of the C interface (VELMAR_OK, VELMAR_ERROR_...).</summary>
    public static class Status
    {
        public const int Ok = 0;
        public const int NullArgument = 1;
        public const int StructSize = 2;
        public const int OutOfMemory = 3;
        public const int InvalidPath = 4;
        public const int FileMissing = 5;
        public const int FileIsFolder = 6;
        public const int FileUnreadable = 7;
        public const int Strict = 8;
        public const int Index = 9;
        public const int Flags = 10;
        public const int TooManyPoints = 11;
        public const int NoInverse = 12;
        public const int Imprecise = 13;
        public const int SearchTooLarge = 14;
        public const int ImageSize = 15;
        public const int FitInput = 16;
        public const int NotAvailable = 17;
        public const int Cancelled = 18;
        public const int FitUncertain = 19;
        public const int NoValue = 20;
        public const int BufferTooSmall = 21;
        public const int NoFile = 22;
    }

    /// <summary>The codes of the warnings of parameters and files (VELMAR_WARNING_, the
    /// Code of a ParameterWarning); each has a stable Name, given beside it.</summary>
    public static class WarningCode
    {
        /// <summary>"not-gbk": saved in another encoding.</summary>
        public const int NotGbk = 1;
        /// <summary>"utf16-without-mark".</summary>
        public const int Utf16WithoutMark = 2;
        /// <summary>"empty-image": 0 x 0, every point becomes (0, 0).</summary>
        public const int EmptyImage = 3;
        /// <summary>"no-pixels": a size 0 or negative.</summary>
        public const int NoPixels = 4;
        /// <summary>"size-beyond-range": width^2 + height^2 above 2^31 - 1.</summary>
        public const int SizeBeyondRange = 5;
        /// <summary>"corner-beyond-sphere".</summary>
        public const int CornerBeyondSphere = 6;
        /// <summary>"keystone-collinear": no plane.</summary>
        public const int KeystoneCollinear = 7;
        /// <summary>"projection-distance-zero".</summary>
        public const int ProjectionDistanceZero = 8;
        /// <summary>"keystone-folds": the plane reaches the projection point.</summary>
        public const int KeystoneFolds = 9;
        /// <summary>"keystone-from-previous": a coordinate taken from the previous point.</summary>
        public const int KeystoneFromPrevious = 10;
        /// <summary>"trailing-text": a value with text after its number.</summary>
        public const int TrailingText = 11;
        /// <summary>"keys-before-section": ignored key lines.</summary>
        public const int KeysBeforeSection = 12;
        /// <summary>"overlong-line": lines over 4096 bytes, skipped.</summary>
        public const int OverlongLine = 13;
        /// <summary>"unmatchable-name": a name no query can match.</summary>
        public const int UnmatchableName = 14;
        /// <summary>"limit-reached": the reader's limits cut the file short.</summary>
        public const int LimitReached = 15;
        /// <summary>"rotation-not-finite": the rotation stage leaves points in place.</summary>
        public const int RotationNotFinite = 16;
    }

    /// <summary>The stages of the chain (VELMAR_STAGE_ bits).</summary>
    [Flags]
    public enum Stage : uint
    {
        None = 0,
        Rotation = 1,
        Spherical = 2,
        Keystone = 4,
    }

    /// <summary>What an inverse found for a point.</summary>
    public enum InverseStatus
    {
        /// <summary>A raw point that maps within 1e-6 pixels of the target.</summary>
        Ok = 0,
        /// <summary>No raw point maps to the target; the raw point is NaN.</summary>
        NoInverse = 12,
        /// <summary>The best raw point found, farther than 1e-6 pixels from the target.</summary>
        Imprecise = 13,
    }

    /// <summary>The encoding a parameter file was found in (VELMAR_ENCODING_).</summary>
    public enum FileEncoding
    {
        None = -1,
        Gbk = 0,
        Utf8 = 1,
        Utf8Bom = 2,
        Utf16Le = 3,
        Utf16Be = 4,
        Utf16LeNoMark = 5,
        Utf16BeNoMark = 6,
    }

    /// <summary>What loading found for a key (VELMAR_KEY_).</summary>
    public enum KeyStatus
    {
        Read = 0,
        Missing = 1,
        Unparsable = 2,
    }

    /// <summary>velmar_point: a point of the image, in pixels.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Point
    {
        public int X;
        public int Y;

        public Point(int x, int y)
        {
            X = x;
            Y = y;
        }

        public override string ToString()
        {
            return "(" + X + ", " + Y + ")";
        }
    }

    /// <summary>velmar_parameters: the fifteen parameters of the parameter file.
    /// Parameters.Defaults() gives the library's starting values; the struct_size is set
    /// by the calls that take one.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Parameters
    {
        public uint StructSize;
        public int Width;
        public int Height;
        public float Rotation;
        public int SphereRadius;
        public int ProjectionDistance;
        public int KeystoneAx;
        public int KeystoneAy;
        public int KeystoneBx;
        public int KeystoneBy;
        public int KeystoneCx;
        public int KeystoneCy;
        public float ShearX;
        public float ShearY;
        public float ScaleX;
        public float ScaleY;

        /// <summary>The library's starting values: all 0, the scales 1.</summary>
        public static Parameters Defaults()
        {
            Parameters p = new Parameters();
            p.StructSize = (uint)Marshal.SizeOf(typeof(Parameters));
            p.ScaleX = 1;
            p.ScaleY = 1;
            return p;
        }

        /// <summary>The values that change no point of a width x height image
        /// (velmar_identity_parameters): angle 0, radius 0, distance 1000, the level keystone
        /// plane of WithFlatKeystone, shear 0, scale 1.</summary>
        public static Parameters Identity(int nWidth, int nHeight)
        {
            Parameters p = Defaults();
            Native.Check(Native.velmar_identity_parameters(nWidth, nHeight, ref p));
            return p;
        }

        /// <summary>These values with the keystone points of the level plane that leaves every
        /// point in place (velmar_flat_keystone), for their image size and projection
        /// distance (0 becomes 1000).</summary>
        public Parameters WithFlatKeystone()
        {
            Parameters p = this;
            p.StructSize = (uint)Marshal.SizeOf(typeof(Parameters));
            Native.Check(Native.velmar_flat_keystone(ref p));
            return p;
        }
    }

    /// <summary>velmar_derived: what the library derives from the parameters.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Derived
    {
        public uint StructSize;
        public Stage Stages;
        public int CentreX;
        public int CentreY;
        public double HalfDiagonal;
        /// <summary>A, B, C lifted onto the keystone plane: x, y, z each (9 floats).</summary>
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 9)]
        public float[] PlanePoints;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)]
        public float[] PlaneNormal;
        /// <summary>The keystone factor's range over the image; both 0 where it has none.</summary>
        public double KeystoneFactorMin;
        public double KeystoneFactorMax;
    }

    /// <summary>velmar_pair: a point of the image and where the correction should put it.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Pair
    {
        public int X;
        public int Y;
        public double TargetX;
        public double TargetY;

        public Pair(int x, int y, double targetX, double targetY)
        {
            X = x;
            Y = y;
            TargetX = targetX;
            TargetY = targetY;
        }
    }

    /// <summary>The fitted values named in FitResult.PoorlyDetermined (VELMAR_FIT_VALUE_).</summary>
    [Flags]
    public enum FitValue : uint
    {
        None = 0,
        Angle = 1,
        Radius = 2,
        /// <summary>The keystone plane's height.</summary>
        KeystoneHeight = 4,
        /// <summary>Its tilt from left to right.</summary>
        KeystoneTiltX = 8,
        /// <summary>Its tilt from top to bottom.</summary>
        KeystoneTiltY = 16,
    }

    /// <summary>FitResult.Warnings (VELMAR_FIT_WARNING_).</summary>
    [Flags]
    public enum FitWarning : uint
    {
        None = 0,
        /// <summary>Poorly determined, and allowed (FitFlags.AllowUncertain).</summary>
        Uncertain = 1,
        /// <summary>The pairs cover less than half the image.</summary>
        Coverage = 2,
        /// <summary>Outliers found (listed, or with FitFlags.Robust left out).</summary>
        Outliers = 4,
    }

    /// <summary>How a fit works (VELMAR_FIT_ bits of velmar_fit_options.flags).</summary>
    [Flags]
    public enum FitFlags : uint
    {
        None = 0,
        /// <summary>Leave out pairs beyond 5 residual scales and fit again.</summary>
        Robust = 1,
        /// <summary>Configure the result even where the pairs determine it poorly.</summary>
        AllowUncertain = 2,
        /// <summary>The starting values are no start: only their image size counts; the fit
        /// is measured against, and keeps the distance, shear and scale of,
        /// Parameters.Identity.</summary>
        NoStart = 4,
    }

    /// <summary>velmar_fit_input.problem: the first problem of a fit's pairs.</summary>
    public enum FitInputProblem
    {
        Ok = 0,
        BadSize = 1,
        NoStages = 2,
        TooFewPairs = 3,
        NotFinite = 4,
        TargetsEqual = 5,
        Conflict = 6,
        OutsideImage = 7,
    }

    /// <summary>What velmar_fit_check found: the problem, the index of the pair it names
    /// (NotFinite, Conflict, OutsideImage), the earlier pair of the same point (Conflict),
    /// and one line in English without the index.</summary>
    public sealed class FitInputCheck
    {
        public FitInputProblem Problem;
        public long Pair;
        public long Other;
        public string Message;
    }

    /// <summary>velmar_fit_result: how well a fit meets its pairs, in pixels, and how well
    /// they determine it. A standard deviation is NaN for a value not fitted and +infinity
    /// for one the pairs do not determine.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct FitResult
    {
        public uint StructSize;
        /// <summary>Over the pairs (with FitFlags.Robust, those kept), with the fitted values.</summary>
        public double Rms;
        public double Max;
        /// <summary>The same with the starting values, the stages left out switched off.</summary>
        public double RmsBefore;
        public double MaxBefore;
        /// <summary>The configurations the search corrected the pairs with.</summary>
        public int Evaluations;
        /// <summary>Degrees.</summary>
        public double StdAngle;
        /// <summary>Pixels.</summary>
        public double StdRadius;
        /// <summary>Ax, Ay, Bx, By, Cx, Cy, each point along its direction from the centre.</summary>
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 6)]
        public double[] StdKeystone;
        /// <summary>The largest standard deviation of a corrected position over the image.</summary>
        public double PositionUncertaintyMax;
        /// <summary>Where it is largest (screen frame).</summary>
        public int UncertainX;
        public int UncertainY;
        /// <summary>Pixels per coordinate, robust, at least 1/sqrt(12).</summary>
        public double ResidualScale;
        /// <summary>The share of the image inside the convex hull of the points.</summary>
        public double Coverage;
        /// <summary>The outliers listed (or, robust, left out).</summary>
        public uint OutlierCount;
        public FitValue PoorlyDetermined;
        public FitWarning Warnings;
        /// <summary>char message[320]: zero-terminated UTF-8; read Message.</summary>
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 320)]
        public byte[] MessageBytes;

        /// <summary>A result with its struct_size set and its arrays allocated, as the
        /// calls that fill one need it.</summary>
        public static FitResult Create()
        {
            FitResult result = new FitResult();
            result.StructSize = (uint)Marshal.SizeOf(typeof(FitResult));
            result.StdKeystone = new double[6];
            result.MessageBytes = new byte[320];
            return result;
        }

        /// <summary>Why the fit is uncertain, one line in English; "" when it is not.</summary>
        public string Message
        {
            get
            {
                if (MessageBytes == null)
                    return "";
                int nLength = Array.IndexOf(MessageBytes, (byte)0);
                return System.Text.Encoding.UTF8.GetString(MessageBytes, 0,
                                                           nLength < 0 ? MessageBytes.Length : nLength);
            }
        }
    }

    /// <summary>Called with the work done so far of the whole (in the call's own units) from
    /// the calling thread, a few times a second and once at the end; returning true cancels
    /// the call, which then throws VelmarException with Status.Cancelled. An exception it
    /// throws cancels the call too, and is thrown again once the call has returned.</summary>
    public delegate bool ProgressHandler(ulong nDone, ulong nTotal);

    /// <summary>velmar_fit_options, apart from its output arrays (FitReport holds them).</summary>
    public sealed class FitOptions
    {
        public Stage Stages;
        public FitFlags Flags;
        /// <summary>May be null.</summary>
        public ProgressHandler Progress;
    }

    /// <summary>A fit's result with the outputs of velmar_fit_options: the outliers' pair
    /// indices (the largest residual first) and the residual of every pair.</summary>
    public sealed class FitReport
    {
        public FitResult Result;
        public long[] Outliers;
        public double[] Residuals;

        public string Message
        {
            get { return Result.Message; }
        }
    }

    /// <summary>velmar_maps_options: how RemapMaps computes the continuous maps.</summary>
    public sealed class MapsOptions
    {
        /// <summary>Threads, the calling one among them; 0: one per processor core (on
        /// Windows the calling thread alone). The maps are the same for any number.</summary>
        public uint Threads;
        /// <summary>May be null; called with the pixels done.</summary>
        public ProgressHandler Progress;
        /// <summary>Set by RemapMaps when it succeeds: the pixels whose raw point maps back
        /// onto the pixel only within more than 1e-6 pixels (InverseStatus.Imprecise of
        /// Invert); their maps hold that point.</summary>
        public ulong ImprecisePixels;
    }

    /// <summary>One of the fifteen keys as loading found it.</summary>
    public sealed class KeyInfo
    {
        public string Section;
        public string Key;
        public KeyStatus Status;
        /// <summary>1-based; 0 when missing.</summary>
        public int Line;
        public bool IsInteger;
        /// <summary>The value text as stored; null when missing.</summary>
        public string Text;
    }

    /// <summary>A key, or a section (Key null), given more than once: the first counts.</summary>
    public sealed class Duplicate
    {
        public string Section;
        public string Key;
        /// <summary>The line of the one that counts.</summary>
        public int FirstLine;
        /// <summary>The line of the first ignored one.</summary>
        public int RepeatLine;
        public int Count;
        public int IgnoredKeys;
    }

    /// <summary>A key the library does not read, with the key probably meant.</summary>
    public sealed class UnknownKey
    {
        public string Section;
        public string Key;
        public int Line;
        public string Suggestion;
        public string SuggestionSection;
    }

    /// <summary>A warning of the parameters or the file: a stable name and one sentence.</summary>
    public sealed class ParameterWarning
    {
        public int Code;
        public string Name;
        public string Message;
    }

    /// <summary>What the last load of a file found.</summary>
    public sealed class Diagnostics
    {
        public FileEncoding Encoding;
        public string EncodingName;
        public IList<KeyInfo> Keys;
        public IList<Duplicate> Duplicates;
        public IList<UnknownKey> UnknownKeys;
        public IList<ParameterWarning> Warnings;
    }

    /// <summary>A call of the C interface failed: Status is its status, Message its text
    /// (followed by the file's name where there is one).</summary>
    public class VelmarException : Exception
    {
        public int Status { get; private set; }
        public string FileName { get; private set; }

        public VelmarException(int nStatus, string strMessage, string strFileName)
            : base(strFileName == null ? strMessage : strMessage + ": " + strFileName)
        {
            Status = nStatus;
            FileName = strFileName;
        }
    }

    /// <summary>A strict load refused the file: the message names the first problem with its
    /// line; Diagnostics describes the refused file.</summary>
    public sealed class StrictLoadException : VelmarException
    {
        public Diagnostics Diagnostics { get; private set; }

        public StrictLoadException(string strMessage, string strFileName, Diagnostics diagnostics)
            : base(Velmar.Status.Strict, strMessage, strFileName)
        {
            Diagnostics = diagnostics;
        }
    }

    /// <summary>The pairs determine a fit poorly (Status.FitUncertain): the correction was not
    /// made. The message says why; Report holds the refused fit's result, standard deviations
    /// and outliers. FitFlags.AllowUncertain accepts such a fit.</summary>
    public sealed class FitUncertainException : VelmarException
    {
        public FitReport Report { get; private set; }

        public FitUncertainException(FitReport report)
            : base(Velmar.Status.FitUncertain, report.Message, null)
        {
            Report = report;
        }
    }

    /// <summary>Zero-terminated UTF-8, the only text encoding of the C interface.</summary>
    public static class Utf8
    {
        public static string FromNative(IntPtr pText)
        {
            if (pText == IntPtr.Zero)
                return null;
            int nLength = 0;
            while (Marshal.ReadByte(pText, nLength) != 0)
                ++nLength;
            byte[] aBytes = new byte[nLength];
            Marshal.Copy(pText, aBytes, 0, nLength);
            return System.Text.Encoding.UTF8.GetString(aBytes);
        }

        public static byte[] ToNative(string strText)
        {
            if (strText == null)
                throw new ArgumentNullException("strText");
            if (strText.IndexOf('\0') >= 0)
                throw new ArgumentException("the text has a null character");
            return System.Text.Encoding.UTF8.GetBytes(strText + "\0");
        }
    }

    /// <summary>A handle of the C interface, released by velmar_destroy.</summary>
    public sealed class CorrectionHandle : SafeHandle
    {
        public CorrectionHandle() : base(IntPtr.Zero, true)
        {
        }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        protected override bool ReleaseHandle()
        {
            Native.velmar_destroy(handle);
            return true;
        }
    }

    /// <summary>velmarc.h call for call. See docs/c-interface.md for each one.</summary>
    public static class Native
    {
        // VelmarC.dll on Windows, libvelmarc.so elsewhere.
        public const string Library = "velmarc";

        public const uint LoadStrict = 1;

        /// <summary>velmar_progress_fn: work done of total; nonzero cancels.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int ProgressCallback(IntPtr context, ulong done, ulong total);

        /// <summary>progress: Marshal.GetFunctionPointerForDelegate of a ProgressCallback kept
        /// alive for the call; outliers (size_t, outlier_capacity of them) and residuals (n
        /// doubles): pinned arrays, or IntPtr.Zero.</summary>
        [StructLayout(LayoutKind.Sequential)]
        public struct velmar_fit_options
        {
            public uint struct_size;
            public uint stages;
            public uint flags;
            public IntPtr progress;
            public IntPtr progress_context;
            public IntPtr outliers;
            public UIntPtr outlier_capacity;
            public IntPtr residuals;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct velmar_fit_input
        {
            public uint struct_size;
            public int problem;
            public UIntPtr pair;
            public UIntPtr other;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)]
            public byte[] message;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct velmar_maps_options
        {
            public uint struct_size;
            public uint threads;
            public IntPtr progress;
            public IntPtr progress_context;
            public IntPtr imprecise_pixels;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct velmar_load_info
        {
            public uint struct_size;
            public int encoding;
            public uint key_count;
            public uint duplicate_count;
            public uint unknown_key_count;
            public uint warning_count;
            public IntPtr encoding_name;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct velmar_key
        {
            public uint struct_size;
            public int status;
            public int line;
            public int is_integer;
            public IntPtr section;
            public IntPtr key;
            public IntPtr text;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct velmar_duplicate
        {
            public uint struct_size;
            public int first_line;
            public int repeat_line;
            public int count;
            public IntPtr section;
            public IntPtr key;
            public int ignored_keys;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct velmar_unknown_key
        {
            public uint struct_size;
            public int line;
            public IntPtr section;
            public IntPtr key;
            public IntPtr suggestion;
            public IntPtr suggestion_section;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct velmar_warning
        {
            public uint struct_size;
            public int code;
            public IntPtr name;
            public IntPtr message;
        }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr velmar_version();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr velmar_status_message(int status);
        /// <summary>buffer: at least FloatTextSize bytes.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr velmar_format_float(float value, [Out] byte[] buffer);
        /// <summary>VELMAR_FLOAT_TEXT_SIZE.</summary>
        public const int FloatTextSize = 32;
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_create(out CorrectionHandle handle);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_create_from_parameters(ref Parameters parameters,
                                                               out CorrectionHandle handle);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void velmar_destroy(IntPtr handle);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_set_parameters(CorrectionHandle handle, ref Parameters parameters);
        /// <summary>utf8Path: Utf8.ToNative(path).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_load(CorrectionHandle handle, byte[] utf8Path, uint flags);
        /// <summary>Windows only (a UTF-16 path); velmar_load takes any path on every system.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_load_w(CorrectionHandle handle,
                                               [MarshalAs(UnmanagedType.LPWStr)] string path, uint flags);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr velmar_load_message(CorrectionHandle handle);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_get_parameters(CorrectionHandle handle, ref Parameters parameters);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_get_derived(CorrectionHandle handle, ref Derived derived);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_correct(CorrectionHandle handle, int x, int y, out Point point);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_correct_traced(CorrectionHandle handle, int x, int y, out Point point,
                                                       out int saturated);
        // Arrays of blittable elements are pinned, not copied: input and
        // output may be the same array.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_correct_array(CorrectionHandle handle, [In] Point[] input,
                                                      [Out] Point[] output, UIntPtr count);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_correct_continuous(CorrectionHandle handle, double x, double y,
                                                           out double outX, out double outY);
        /// <summary>input and output: interleaved x, y, 2 * count doubles each.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_correct_continuous_array(CorrectionHandle handle, [In] double[] input,
                                                                 [Out] double[] output, UIntPtr count);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_invert_exact(CorrectionHandle handle, int x, int y,
                                                     [Out] Point[] points, uint capacity, out uint count);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_invert(CorrectionHandle handle, double x, double y, out double rawX,
                                               out double rawY);
        /// <summary>input and output: interleaved x, y; statuses: count.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_invert_array(CorrectionHandle handle, [In] double[] input,
                                                     [Out] double[] output, [Out] int[] statuses,
                                                     UIntPtr count);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_remap_maps(CorrectionHandle handle, [Out] float[] mapX,
                                                   [Out] float[] mapY, UIntPtr count);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_remap_maps_exact(CorrectionHandle handle, [Out] float[] mapX,
                                                         [Out] float[] mapY, UIntPtr count);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_remap_maps_with(CorrectionHandle handle, [Out] float[] mapX,
                                                        [Out] float[] mapY, UIntPtr count,
                                                        ref velmar_maps_options options);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_fit(CorrectionHandle handle, [In] Pair[] pairs, UIntPtr count,
                                            uint stages, ref FitResult result);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_fit_with(CorrectionHandle handle, [In] Pair[] pairs, UIntPtr count,
                                                 ref velmar_fit_options options, ref FitResult result);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_fit_check(int width, int height, [In] Pair[] pairs, UIntPtr count,
                                                  uint stages, ref velmar_fit_input check);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_flat_keystone(ref Parameters parameters);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_identity_parameters(int width, int height, ref Parameters parameters);
        /// <summary>value: receives the number's value when the result is not 0.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr velmar_read_number([In] byte[] text, UIntPtr length, out float value);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr velmar_decode_utf8([In] byte[] text, UIntPtr length, out uint code);
        public const uint EscapeTerminal = 1;
        public const uint EscapeJson = 2;
        /// <summary>output: room for 4 * length bytes with EscapeTerminal, 6 * length with EscapeJson.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr velmar_escape_text([In] byte[] text, UIntPtr length, uint form,
                                                        [Out] byte[] output);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr velmar_display_width([In] byte[] text, UIntPtr length);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_is_invisible_format(uint code);
        /// <summary>output: room for 4 * length bytes with GbkEscape, 3 * length without.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr velmar_gbk_to_utf8([In] byte[] text, UIntPtr length, [Out] byte[] output,
                                                        uint flags);
        /// <summary>VELMAR_GBK_ESCAPE.</summary>
        public const uint GbkEscape = 1;
        /// <summary>VELMAR_MAX_STREAM_BYTES.</summary>
        public const int MaxStreamBytes = 16 * 1024 * 1024;
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_get_load_info(CorrectionHandle handle, ref velmar_load_info info);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_get_key(CorrectionHandle handle, uint index, ref velmar_key key);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_get_duplicate(CorrectionHandle handle, uint index,
                                                      ref velmar_duplicate duplicate);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_get_unknown_key(CorrectionHandle handle, uint index,
                                                        ref velmar_unknown_key unknownKey);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_get_warning(CorrectionHandle handle, uint index,
                                                    ref velmar_warning warning);

        /// <summary>velmar_check_report flags.</summary>
        public const uint ReportJson = 1;
        public const uint ReportStrict = 2;
        public const uint ReportWarnings = 4;
        /// <summary>fileName: Utf8.ToNative(name); buffer may be null with capacity 0.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_check_report(CorrectionHandle handle, byte[] fileName, uint flags,
                                                     [Out] byte[] buffer, UIntPtr capacity, out UIntPtr length);
        /// <summary>velmar_terminal_text flags.</summary>
        public const uint TextQuoted = 1;
        /// <summary>text: Utf8.ToNative(text); buffer may be null with capacity 0.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int velmar_terminal_text(byte[] text, uint flags, [Out] byte[] buffer, UIntPtr capacity,
                                                      out UIntPtr length);

        /// <summary>The size of a struct of the C interface, for its struct_size.</summary>
        public static uint SizeOf<T>()
        {
            return (uint)Marshal.SizeOf(typeof(T));
        }

        /// <summary>velmar_status_message as a string.</summary>
        public static string StatusMessage(int nStatus)
        {
            return Utf8.FromNative(velmar_status_message(nStatus));
        }

        /// <summary>Throws the VelmarException of a failed status.</summary>
        public static void Check(int nStatus, string strFileName = null)
        {
            if (nStatus != Velmar.Status.Ok)
                throw new VelmarException(nStatus, StatusMessage(nStatus), strFileName);
        }
    }

    /// <summary>A correction: a handle of the C interface with the library's parameters.
    /// Never changes once made; any number of threads may use one at a time.</summary>
    public sealed class Correction : IDisposable
    {
        readonly CorrectionHandle m_handle;
        readonly string m_strFileName;

        Correction(CorrectionHandle handle, string strFileName)
        {
            m_handle = handle;
            m_strFileName = strFileName;
        }

        /// <summary>The library's starting state: a 0 x 0 image, every point stays.</summary>
        public Correction() : this(Create(), null)
        {
        }

        /// <summary>Configured from values, as loading a file that gives them does.</summary>
        public Correction(Parameters parameters) : this(CreateFrom(parameters), null)
        {
        }

        static CorrectionHandle Create()
        {
            CorrectionHandle handle;
            Native.Check(Native.velmar_create(out handle));
            return handle;
        }

        static CorrectionHandle CreateFrom(Parameters parameters)
        {
            parameters.StructSize = Native.SizeOf<Parameters>();
            CorrectionHandle handle;
            Native.Check(Native.velmar_create_from_parameters(ref parameters, out handle));
            return handle;
        }

        /// <summary>The library's version, such as "1.0.0".</summary>
        public static string Version
        {
            get { return Utf8.FromNative(Native.velmar_version()); }
        }

        /// <summary>A single-precision value as the library shows it in its messages, its
        /// check report and the files velmar write makes (velmar_format_float): "0.0001",
        /// "1e-05", "-0", "nan"; the point is '.' whatever the culture.</summary>
        public static string FormatFloat(float fValue)
        {
            byte[] aBuffer = new byte[Native.FloatTextSize];
            int nLength = (int)Native.velmar_format_float(fValue, aBuffer).ToUInt32();
            return System.Text.Encoding.ASCII.GetString(aBuffer, 0, nLength);
        }

        /// <summary>Text made safe for a terminal as the check report makes it
        /// (velmar_terminal_text): control characters as \xNN, the invisible formatting
        /// characters as \uNNNN, a backslash doubled; with bQuoted in double quotes, a double
        /// quote inside as \".</summary>
        public static string TerminalText(string strText, bool bQuoted = false)
        {
            byte[] aText = Utf8.ToNative(strText);
            uint nFlags = bQuoted ? Native.TextQuoted : 0;
            UIntPtr nLength;
            int nStatus = Native.velmar_terminal_text(aText, nFlags, null, UIntPtr.Zero, out nLength);
            if (nStatus != Velmar.Status.BufferTooSmall)
                Native.Check(nStatus == Velmar.Status.Ok ? Velmar.Status.BufferTooSmall : nStatus);
            byte[] aBuffer = new byte[checked((int)nLength.ToUInt64() + 1)];
            Native.Check(Native.velmar_terminal_text(aText, nFlags, aBuffer, new UIntPtr((ulong)aBuffer.Length),
                                                     out nLength));
            return System.Text.Encoding.UTF8.GetString(aBuffer, 0, (int)nLength.ToUInt64());
        }

        /// <summary>The first problem of pairs for a fit of stages on a width x height image
        /// (velmar_fit_check), which Fit refuses with Status.FitInput; Problem is Ok when
        /// there is none.</summary>
        public static FitInputCheck CheckFitInput(int nWidth, int nHeight, Pair[] pairs, Stage stages)
        {
            if (pairs == null)
                throw new ArgumentNullException("pairs");
            Native.velmar_fit_input native = new Native.velmar_fit_input();
            native.struct_size = Native.SizeOf<Native.velmar_fit_input>();
            native.message = new byte[256];
            Native.Check(Native.velmar_fit_check(nWidth, nHeight, pairs, (UIntPtr)pairs.Length, (uint)stages,
                                                 ref native));
            FitInputCheck check = new FitInputCheck();
            check.Problem = (FitInputProblem)native.problem;
            check.Pair = (long)(ulong)native.pair;
            check.Other = (long)(ulong)native.other;
            int nLength = Array.IndexOf(native.message, (byte)0);
            check.Message = System.Text.Encoding.UTF8.GetString(native.message, 0,
                                                                nLength < 0 ? native.message.Length : nLength);
            return check;
        }

        /// <summary>The number of the reader's syntax at the start of strText, read as the
        /// library reads a parameter's real value (velmar_read_number): its length in
        /// characters, 0 when none starts there (no blank is skipped); fValue receives its
        /// value rounded to float, an infinity where it lies beyond the float range.</summary>
        public static int ReadNumber(string strText, out float fValue)
        {
            if (strText == null)
                throw new ArgumentNullException("strText");
            byte[] aText = System.Text.Encoding.UTF8.GetBytes(strText);
            fValue = 0;
            float fRead;
            int nLength = (int)Native.velmar_read_number(aText, (UIntPtr)aText.Length, out fRead).ToUInt32();
            if (nLength > 0)
                fValue = fRead;
            // The syntax is ASCII: bytes and characters agree.
            return nLength;
        }

        /// <summary>GBK bytes (code page 936) as text, as the library's reader converts them
        /// (velmar_gbk_to_utf8): what has no GBK reading becomes "\xNN" with bEscape, else
        /// U+FFFD.</summary>
        public static string GbkToString(byte[] aGbk, bool bEscape)
        {
            if (aGbk == null)
                throw new ArgumentNullException("aGbk");
            byte[] aOut = new byte[Math.Max(1, 4 * aGbk.Length)];
            int nLength = (int)Native.velmar_gbk_to_utf8(aGbk, (UIntPtr)aGbk.Length, aOut,
                                                         bEscape ? Native.GbkEscape : 0).ToUInt32();
            return System.Text.Encoding.UTF8.GetString(aOut, 0, nLength);
        }

        /// <summary>Loads the parameter file at strPath (any path, relative to the current
        /// folder). A file that opens loads as the library loads it; with bStrict any problem
        /// (a key missing or unparsable, a key or section repeated, an unknown key, a warning)
        /// throws StrictLoadException, whose message names the first problem with its line.
        /// Throws VelmarException for a file that cannot be read.</summary>
        public static Correction Load(string strPath, bool bStrict = false)
        {
            Correction correction = new Correction(Create(), strPath);
            int nStatus = Native.velmar_load(correction.m_handle, Utf8.ToNative(strPath),
                                             bStrict ? Native.LoadStrict : 0);
            if (nStatus == Velmar.Status.Ok)
                return correction;
            using (correction)
            {
                if (nStatus == Velmar.Status.Strict)
                    throw new StrictLoadException(correction.LoadMessage, strPath, correction.Diagnostics);
                Native.Check(nStatus, strPath);
            }
            return null;
        }

        /// <summary>The path it was loaded from, or null when made from values.</summary>
        public string FileName
        {
            get { return m_strFileName; }
        }

        /// <summary>The handle, for calls of Native.</summary>
        public CorrectionHandle Handle
        {
            get { return m_handle; }
        }

        public void Dispose()
        {
            m_handle.Dispose();
        }

        /// <summary>The report of velmar check on the file last loaded (velmar_check_report):
        /// the text the tool prints, with bStrict the reason a strict load refuses the file at
        /// its end, or with bJson (not with bStrict) the JSON object of check --json.
        /// strFileName names the file in it (null: FileName). Throws VelmarException with
        /// Status.NoFile for a correction made from values.</summary>
        public string CheckReport(bool bJson = false, bool bStrict = false, string strFileName = null)
        {
            byte[] aName = Utf8.ToNative(strFileName ?? m_strFileName ?? "");
            uint nFlags = (bJson ? Native.ReportJson : 0) | (bStrict ? Native.ReportStrict : 0);
            UIntPtr nLength;
            int nStatus = Native.velmar_check_report(m_handle, aName, nFlags, null, UIntPtr.Zero, out nLength);
            if (nStatus != Velmar.Status.BufferTooSmall)
                Native.Check(nStatus == Velmar.Status.Ok ? Velmar.Status.BufferTooSmall : nStatus);
            byte[] aBuffer = new byte[checked((int)nLength.ToUInt64() + 1)];
            Native.Check(Native.velmar_check_report(m_handle, aName, nFlags, aBuffer,
                                                    new UIntPtr((ulong)aBuffer.Length), out nLength));
            return System.Text.Encoding.UTF8.GetString(aBuffer, 0, (int)nLength.ToUInt64());
        }

        /// <summary>One sentence naming the first problem of the last load with its line; ""
        /// where it had none.</summary>
        public string LoadMessage
        {
            get { return Utf8.FromNative(Native.velmar_load_message(m_handle)); }
        }

        public Parameters Parameters
        {
            get
            {
                Parameters parameters = new Parameters();
                parameters.StructSize = Native.SizeOf<Parameters>();
                Native.Check(Native.velmar_get_parameters(m_handle, ref parameters));
                return parameters;
            }
        }

        public Derived Derived
        {
            get
            {
                Derived derived = new Derived();
                derived.StructSize = Native.SizeOf<Derived>();
                derived.PlanePoints = new float[9];
                derived.PlaneNormal = new float[3];
                Native.Check(Native.velmar_get_derived(m_handle, ref derived));
                return derived;
            }
        }

        /// <summary>What the last load of a file found (no keys for values).</summary>
        public Diagnostics Diagnostics
        {
            get
            {
                Native.velmar_load_info info = new Native.velmar_load_info();
                info.struct_size = Native.SizeOf<Native.velmar_load_info>();
                Native.Check(Native.velmar_get_load_info(m_handle, ref info));
                Diagnostics diagnostics = new Diagnostics();
                diagnostics.Encoding = (FileEncoding)info.encoding;
                diagnostics.EncodingName = info.encoding == (int)FileEncoding.None
                    ? null : Utf8.FromNative(info.encoding_name);
                List<KeyInfo> keys = new List<KeyInfo>();
                for (uint i = 0; i < info.key_count; ++i)
                {
                    Native.velmar_key key = new Native.velmar_key();
                    key.struct_size = Native.SizeOf<Native.velmar_key>();
                    Native.Check(Native.velmar_get_key(m_handle, i, ref key));
                    keys.Add(new KeyInfo {
                        Section = Utf8.FromNative(key.section), Key = Utf8.FromNative(key.key),
                        Status = (KeyStatus)key.status, Line = key.line, IsInteger = key.is_integer != 0,
                        Text = Utf8.FromNative(key.text) });
                }
                List<Duplicate> duplicates = new List<Duplicate>();
                for (uint i = 0; i < info.duplicate_count; ++i)
                {
                    Native.velmar_duplicate duplicate = new Native.velmar_duplicate();
                    duplicate.struct_size = Native.SizeOf<Native.velmar_duplicate>();
                    Native.Check(Native.velmar_get_duplicate(m_handle, i, ref duplicate));
                    duplicates.Add(new Duplicate {
                        Section = Utf8.FromNative(duplicate.section), Key = Utf8.FromNative(duplicate.key),
                        FirstLine = duplicate.first_line, RepeatLine = duplicate.repeat_line,
                        Count = duplicate.count, IgnoredKeys = duplicate.ignored_keys });
                }
                List<UnknownKey> unknownKeys = new List<UnknownKey>();
                for (uint i = 0; i < info.unknown_key_count; ++i)
                {
                    Native.velmar_unknown_key unknown = new Native.velmar_unknown_key();
                    unknown.struct_size = Native.SizeOf<Native.velmar_unknown_key>();
                    Native.Check(Native.velmar_get_unknown_key(m_handle, i, ref unknown));
                    unknownKeys.Add(new UnknownKey {
                        Section = Utf8.FromNative(unknown.section), Key = Utf8.FromNative(unknown.key),
                        Line = unknown.line, Suggestion = Utf8.FromNative(unknown.suggestion),
                        SuggestionSection = Utf8.FromNative(unknown.suggestion_section) });
                }
                List<ParameterWarning> warnings = new List<ParameterWarning>();
                for (uint i = 0; i < info.warning_count; ++i)
                {
                    Native.velmar_warning warning = new Native.velmar_warning();
                    warning.struct_size = Native.SizeOf<Native.velmar_warning>();
                    Native.Check(Native.velmar_get_warning(m_handle, i, ref warning));
                    warnings.Add(new ParameterWarning {
                        Code = warning.code, Name = Utf8.FromNative(warning.name),
                        Message = Utf8.FromNative(warning.message) });
                }
                diagnostics.Keys = keys.AsReadOnly();
                diagnostics.Duplicates = duplicates.AsReadOnly();
                diagnostics.UnknownKeys = unknownKeys.AsReadOnly();
                diagnostics.Warnings = warnings.AsReadOnly();
                return diagnostics;
            }
        }

        /// <summary>CVelmar::CoordCorrect of (x, y), bit for bit: truncated after every stage.</summary>
        public Point Correct(int x, int y)
        {
            Point point;
            Native.Check(Native.velmar_correct(m_handle, x, y, out point));
            return point;
        }

        /// <summary>Correct, and whether a coordinate met a limit of the 32-bit range on the way.</summary>
        public Point Correct(int x, int y, out bool bSaturated)
        {
            Point point;
            int nSaturated;
            Native.Check(Native.velmar_correct_traced(m_handle, x, y, out point, out nSaturated));
            bSaturated = nSaturated != 0;
            return point;
        }

        /// <summary>Corrects input into output (the same array for a correction in place).</summary>
        public void Correct(Point[] input, Point[] output)
        {
            CheckLengths(input, output, 1);
            Native.Check(Native.velmar_correct_array(m_handle, input, output, (UIntPtr)input.Length));
        }

        /// <summary>The chain without truncation, of which Invert is the inverse.</summary>
        public void CorrectContinuous(double x, double y, out double outX, out double outY)
        {
            Native.Check(Native.velmar_correct_continuous(m_handle, x, y, out outX, out outY));
        }

        /// <summary>CorrectContinuous of interleaved x, y in input into output (the same
        /// length, even).</summary>
        public void CorrectContinuous(double[] input, double[] output)
        {
            CheckLengths(input, output, 2);
            Native.Check(Native.velmar_correct_continuous_array(m_handle, input, output,
                                                                (UIntPtr)(input.Length / 2)));
        }

        /// <summary>Every integer raw point whose Correct is (x, y).</summary>
        public Point[] InvertExact(int x, int y)
        {
            uint nCount;
            Native.Check(Native.velmar_invert_exact(m_handle, x, y, null, 0, out nCount));
            Point[] points = new Point[nCount];
            if (nCount > 0)
                Native.Check(Native.velmar_invert_exact(m_handle, x, y, points, nCount, out nCount));
            return points;
        }

        /// <summary>The real raw point that the chain without truncation maps to (x, y);
        /// NaN for NoInverse.</summary>
        public InverseStatus Invert(double x, double y, out double rawX, out double rawY)
        {
            rawX = double.NaN;
            rawY = double.NaN;
            int nStatus = Native.velmar_invert(m_handle, x, y, out rawX, out rawY);
            if (nStatus == Velmar.Status.NoInverse)
            {
                rawX = double.NaN;
                rawY = double.NaN;
            }
            else if (nStatus != Velmar.Status.Imprecise)
            {
                Native.Check(nStatus);
            }
            return (InverseStatus)nStatus;
        }

        /// <summary>Invert of interleaved x, y in input into output, with a status per point
        /// (statuses: half the length); NaN for NoInverse.</summary>
        public void Invert(double[] input, double[] output, InverseStatus[] statuses)
        {
            CheckLengths(input, output, 2);
            if (statuses == null)
                throw new ArgumentNullException("statuses");
            if (statuses.Length != input.Length / 2)
                throw new ArgumentException("statuses must hold one status a point: " + input.Length / 2);
            int[] anStatuses = new int[statuses.Length];
            Native.Check(Native.velmar_invert_array(m_handle, input, output, anStatuses,
                                                    (UIntPtr)anStatuses.Length));
            for (int i = 0; i < anStatuses.Length; ++i)
            {
                statuses[i] = (InverseStatus)anStatuses[i];
                if (anStatuses[i] == Velmar.Status.NoInverse)
                {
                    output[2 * i] = double.NaN;
                    output[2 * i + 1] = double.NaN;
                }
            }
        }

        /// <summary>The maps of cv2.remap, each width * height floats (row by row): the
        /// continuous inverse of each corrected pixel, or with bExact a raw pixel that Correct
        /// maps there (the nearest the continuous inverse); -1 and -1 where there is none.</summary>
        public void RemapMaps(float[] mapX, float[] mapY, bool bExact = false)
        {
            UIntPtr nCount = CheckMaps(mapX, mapY);
            Native.Check(bExact ? Native.velmar_remap_maps_exact(m_handle, mapX, mapY, nCount)
                                : Native.velmar_remap_maps(m_handle, mapX, mapY, nCount));
        }

        /// <summary>The continuous maps of RemapMaps, bit for bit, computed by options.Threads
        /// threads with options.Progress called with the pixels done. A cancel (the callback
        /// returned true: VelmarException with Status.Cancelled, or the callback's own
        /// exception, thrown again) leaves the maps partly written.</summary>
        public void RemapMaps(float[] mapX, float[] mapY, MapsOptions options)
        {
            if (options == null)
                throw new ArgumentNullException("options");
            UIntPtr nCount = CheckMaps(mapX, mapY);
            ProgressBridge progress = new ProgressBridge(options.Progress);
            Native.velmar_maps_options native = new Native.velmar_maps_options();
            native.struct_size = Native.SizeOf<Native.velmar_maps_options>();
            native.threads = options.Threads;
            native.progress = progress.Pointer;
            ulong[] imprecise = new ulong[1];
            GCHandle pinned = GCHandle.Alloc(imprecise, GCHandleType.Pinned);
            int nStatus;
            try
            {
                native.imprecise_pixels = pinned.AddrOfPinnedObject();
                nStatus = Native.velmar_remap_maps_with(m_handle, mapX, mapY, nCount, ref native);
            }
            finally
            {
                pinned.Free();
            }
            progress.Finish();
            Native.Check(nStatus);
            options.ImprecisePixels = imprecise[0];
        }

        UIntPtr CheckMaps(float[] mapX, float[] mapY)
        {
            Parameters parameters = Parameters;
            if (parameters.Width <= 0 || parameters.Height <= 0)
                throw new VelmarException(Velmar.Status.ImageSize,
                                          "RemapMaps needs an image with pixels; this correction's is "
                                          + parameters.Width + " x " + parameters.Height, m_strFileName);
            long nPixels = (long)parameters.Width * parameters.Height;
            CheckLengths(mapX, mapY, 1);
            if (mapX.LongLength != nPixels)
                throw new ArgumentException("the maps must hold width * height = " + nPixels + " floats");
            return (UIntPtr)(ulong)nPixels;
        }

        /// <summary>Fits the stages to the pairs, starting from these values: a new Correction
        /// with the result; this one stays as it is. velmar_fit: a fit the pairs determine
        /// poorly is made all the same (result.Warnings says so); the fit with FitOptions
        /// refuses it.</summary>
        public Correction Fit(Pair[] pairs, Stage stages, out FitResult result)
        {
            if (pairs == null)
                throw new ArgumentNullException("pairs");
            Correction fitted = new Correction(Parameters);
            result = FitResult.Create();
            try
            {
                Native.Check(Native.velmar_fit(fitted.m_handle, pairs, (UIntPtr)pairs.Length, (uint)stages,
                                               ref result));
            }
            catch
            {
                fitted.Dispose();
                throw;
            }
            return fitted;
        }

        /// <summary>Fits options.Stages to the pairs (velmar_fit_with), starting from these
        /// values: a new Correction with the result; this one stays as it is. Where the pairs
        /// determine the fit poorly it throws FitUncertainException, carrying the report,
        /// unless options.Flags has AllowUncertain. options.Progress may cancel
        /// (VelmarException with Status.Cancelled, or the callback's own exception).</summary>
        public Correction Fit(Pair[] pairs, FitOptions options, out FitReport report)
        {
            if (pairs == null)
                throw new ArgumentNullException("pairs");
            if (options == null)
                throw new ArgumentNullException("options");
            // The library's refusal of this case speaks of the pairs.
            if (options.Stages == Stage.None)
                throw new VelmarException(Velmar.Status.FitInput, "Fit needs a stage to fit: Stages is Stage.None",
                                          null);
            report = null;
            Correction fitted = new Correction(Parameters);
            FitResult result = FitResult.Create();
            UIntPtr[] outliers = new UIntPtr[Math.Max(1, pairs.Length)];
            double[] residuals = new double[Math.Max(1, pairs.Length)];
            ProgressBridge progress = new ProgressBridge(options.Progress);
            GCHandle pinnedOutliers = GCHandle.Alloc(outliers, GCHandleType.Pinned);
            GCHandle pinnedResiduals = GCHandle.Alloc(residuals, GCHandleType.Pinned);
            int nStatus;
            try
            {
                Native.velmar_fit_options native = new Native.velmar_fit_options();
                native.struct_size = Native.SizeOf<Native.velmar_fit_options>();
                native.stages = (uint)options.Stages;
                native.flags = (uint)options.Flags;
                native.progress = progress.Pointer;
                native.outliers = pinnedOutliers.AddrOfPinnedObject();
                native.outlier_capacity = (UIntPtr)pairs.Length;
                native.residuals = pinnedResiduals.AddrOfPinnedObject();
                nStatus = Native.velmar_fit_with(fitted.m_handle, pairs, (UIntPtr)pairs.Length, ref native,
                                                 ref result);
            }
            finally
            {
                pinnedOutliers.Free();
                pinnedResiduals.Free();
            }
            try
            {
                progress.Finish();
                if (nStatus == Velmar.Status.Ok || nStatus == Velmar.Status.FitUncertain)
                {
                    FitReport made = new FitReport();
                    made.Result = result;
                    made.Outliers = new long[Math.Min((long)result.OutlierCount, pairs.Length)];
                    for (int i = 0; i < made.Outliers.Length; ++i)
                        made.Outliers[i] = (long)(ulong)outliers[i];
                    made.Residuals = new double[pairs.Length];
                    Array.Copy(residuals, made.Residuals, pairs.Length);
                    if (nStatus == Velmar.Status.FitUncertain)
                        throw new FitUncertainException(made);
                    report = made;
                }
                Native.Check(nStatus);
            }
            catch
            {
                fitted.Dispose();
                throw;
            }
            return fitted;
        }

        // A progress callback for the C interface: the delegate it hands out is kept alive
        // until Finish, and an exception of the handler never crosses the library's frames
        // (it would unwind through C code): it cancels the call and is thrown again by Finish.
        sealed class ProgressBridge
        {
            readonly ProgressHandler m_handler;
            readonly Native.ProgressCallback m_callback;
            System.Runtime.ExceptionServices.ExceptionDispatchInfo m_raised;

            public ProgressBridge(ProgressHandler handler)
            {
                m_handler = handler;
                if (handler != null)
                    m_callback = Call;
            }

            public IntPtr Pointer
            {
                get { return m_callback == null ? IntPtr.Zero : Marshal.GetFunctionPointerForDelegate(m_callback); }
            }

            int Call(IntPtr context, ulong nDone, ulong nTotal)
            {
                if (m_raised != null)
                    return 1;
                try
                {
                    return m_handler(nDone, nTotal) ? 1 : 0;
                }
                catch (Exception error)
                {
                    m_raised = System.Runtime.ExceptionServices.ExceptionDispatchInfo.Capture(error);
                    return 1;
                }
            }

            public void Finish()
            {
                GC.KeepAlive(m_callback);
                if (m_raised != null)
                    m_raised.Throw();
            }
        }

        static void CheckLengths(Array input, Array output, int nMultiple)
        {
            if (input == null)
                throw new ArgumentNullException("input");
            if (output == null)
                throw new ArgumentNullException("output");
            if (input.Length != output.Length)
                throw new ArgumentException("input and output must have the same length");
            if (input.Length % nMultiple != 0)
                throw new ArgumentException("the arrays must hold x, y pairs: an even length");
        }
    }
}
