// A host of the C interface in C#, through the bindings (bindings/csharp/Velmar.cs)
// and README.md's example (extracted from it by RunCsharpHost.cmake and compiled
// with this file). The files and the expected points are those of the C host:
// a quarter turn about the centre of a 200 x 100 image, worked out by hand, and
// the same turned the other way.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Velmar;

static class CapiHost
{
    static int s_nPassed;
    static int s_nFailed;

    static void Check(bool bOk, string strWhat)
    {
        if (bOk)
        {
            ++s_nPassed;
            return;
        }
        ++s_nFailed;
        Console.WriteLine("FAIL: " + strWhat);
    }

    // Runs action and checks that it throws an exception of type T; returns it.
    static T Throws<T>(Action action, string strWhat) where T : Exception
    {
        try
        {
            action();
        }
        catch (T caught)
        {
            ++s_nPassed;
            return caught;
        }
        catch (Exception other)
        {
            ++s_nFailed;
            Console.WriteLine("FAIL: " + strWhat + ": " + other.GetType().Name + ": " + other.Message);
            return null;
        }
        ++s_nFailed;
        Console.WriteLine("FAIL: " + strWhat + ": nothing thrown");
        return null;
    }

    static byte[] Gbk(params int[] anBytes)
    {
        byte[] aBytes = new byte[anBytes.Length];
        for (int i = 0; i < anBytes.Length; ++i)
            aBytes[i] = (byte)anBytes[i];
        return aBytes;
    }

    // [采集参数] and [校正参数] with their keys, in GBK: the first eleven, or all
    // fifteen with bComplete.
    static void WriteParamFile(string strPath, string strRotation, bool bComplete)
    {
        byte[] acquisition = Gbk(0xB2, 0xC9, 0xBC, 0xAF, 0xB2, 0xCE, 0xCA, 0xFD);
        byte[] correction = Gbk(0xD0, 0xA3, 0xD5, 0xFD, 0xB2, 0xCE, 0xCA, 0xFD);
        byte[][] keys = {
            Gbk(0xCD, 0xBC, 0xCF, 0xF1, 0xBF, 0xED, 0xB6, 0xC8),
            Gbk(0xCD, 0xBC, 0xCF, 0xF1, 0xB8, 0xDF, 0xB6, 0xC8),
            Gbk(0xD0, 0xFD, 0xD7, 0xAA, 0xBD, 0xC7, 0xB6, 0xC8),
            Gbk(0xB1, 0xE4, 0xD0, 0xCE, 0xC7, 0xF2, 0xC3, 0xE6, 0xB0, 0xEB, 0xBE, 0xB6),
            Gbk(0xCD, 0xB6, 0xD3, 0xB0, 0xB5, 0xE3, 0xB5, 0xBD, 0xCD, 0xB6, 0xD3, 0xB0, 0xC6, 0xBD,
                0xC3, 0xE6, 0xBE, 0xE0, 0xC0, 0xEB),
        };
        byte[] keystone = Gbk(0xCC, 0xDD, 0xD0, 0xCE, 0xD0, 0xA3, 0xD5, 0xFD, 0xC6, 0xBD, 0xC3, 0xE6, 0xB5,
                              0xE3);
        // X方向切变系数, Y方向切变系数, X方向缩放系数, Y方向缩放系数.
        byte[] shear = Gbk(0xB7, 0xBD, 0xCF, 0xF2, 0xC7, 0xD0, 0xB1, 0xE4, 0xCF, 0xB5, 0xCA, 0xFD);
        byte[] scale = Gbk(0xB7, 0xBD, 0xCF, 0xF2, 0xCB, 0xF5, 0xB7, 0xC5, 0xCF, 0xB5, 0xCA, 0xFD);
        string[] astrValues = { "200", "100", strRotation, "0", "1000" };
        string[] astrKeystone = { "Ax=-100", "Ay=-50", "Bx=100", "By=-50", "Cx=-100", "Cy=50" };
        using (MemoryStream stream = new MemoryStream())
        {
            Action<byte[]> write = bytes => stream.Write(bytes, 0, bytes.Length);
            Action<string> ascii = text => write(Encoding.ASCII.GetBytes(text));
            ascii("[");
            write(acquisition);
            ascii("]\n");
            for (int i = 0; i < keys.Length; ++i)
            {
                if (i == 2)
                {
                    ascii("[");
                    write(correction);
                    ascii("]\n");
                }
                write(keys[i]);
                ascii("=" + astrValues[i] + "\n");
            }
            foreach (string strKeystone in astrKeystone)
            {
                write(keystone);
                ascii(strKeystone + "\n");
            }
            if (bComplete)
            {
                ascii("X");
                write(shear);
                ascii("=0\nY");
                write(shear);
                ascii("=0\nX");
                write(scale);
                ascii("=1\nY");
                write(scale);
                ascii("=1\n");
            }
            File.WriteAllBytes(strPath, stream.ToArray());
        }
    }

    static bool Same(Point point, int x, int y)
    {
        return point.X == x && point.Y == y;
    }

    static void Loading(string strFolder, string strComplete)
    {
        // Eleven keys: a lenient load takes the file, a strict one names the
        // first missing key, in Chinese, which only UTF-8 read as UTF-8 gives.
        string strPartial = Path.Combine(strFolder, "部分 1.ini");
        WriteParamFile(strPartial, "90", false);
        using (Correction lenient = Correction.Load(strPartial))
        {
            Check(Same(lenient.Correct(200, 50), 100, 149), "lenient load corrects");
            Check(lenient.LoadMessage.Contains("X方向切变系数"), "load message: " + lenient.LoadMessage);
            Diagnostics diagnostics = lenient.Diagnostics;
            Check(diagnostics.Encoding == FileEncoding.Gbk && diagnostics.EncodingName == "GBK", "encoding");
            Check(diagnostics.Keys.Count == 15, "fifteen keys");
            KeyInfo width = diagnostics.Keys[0];
            Check(width.Section == "采集参数" && width.Key == "图像宽度" && width.Line == 2
                  && width.Text == "200" && width.IsInteger && width.Status == KeyStatus.Read,
                  "the width key: " + width.Section + " " + width.Key + " " + width.Line);
            Check(diagnostics.Keys[11].Key == "X方向切变系数" && diagnostics.Keys[11].Status == KeyStatus.Missing
                  && diagnostics.Keys[11].Line == 0 && diagnostics.Keys[11].Text == null, "a missing key");
            Check(diagnostics.Duplicates.Count == 0 && diagnostics.UnknownKeys.Count == 0, "no repeats");
        }
        StrictLoadException refused = Throws<StrictLoadException>(
            () => Correction.Load(strPartial, bStrict: true), "strict load of eleven keys");
        if (refused != null)
        {
            Check(refused.Status == Status.Strict && refused.FileName == strPartial, "strict status");
            Check(refused.Message.Contains("X方向切变系数") && refused.Message.EndsWith(": " + strPartial)
                  && !refused.Message.Contains("a key is missing or does not parse, a key or section"),
                  "the strict refusal names the first problem: " + refused.Message);
            Check(refused.Diagnostics.Keys[11].Status == KeyStatus.Missing, "the refused file's diagnostics");
        }

        using (Correction strict = Correction.Load(strComplete, bStrict: true))
        {
            // The check report: the file's name quoted, its encoding, and the closing
            // line of a file without problems; the JSON's first member.
            string strReport = strict.CheckReport();
            Check(strReport.StartsWith("File: \"" + strComplete + "\"\nEncoding: GBK\n\n")
                  && strReport.EndsWith(": all 15 parameters read, no warnings\n"), "check report: " + strReport);
            Check(strict.CheckReport(bJson: true, strFileName: "a\"b").StartsWith("{\n  \"file\": \"a\\\"b\",\n"),
                  "check report as JSON");
            Throws<VelmarException>(() => strict.CheckReport(bJson: true, bStrict: true), "JSON and strict");
            Check(Correction.TerminalText("a\u0001\"\\\u202E", true) == "\"a\\x01\\\"\\\\\\u202E\"",
                  "terminal text: " + Correction.TerminalText("a\u0001\"\\\u202E", true));
            Check(strict.LoadMessage == "", "no problem: an empty load message");
            Check(strict.FileName == strComplete, "file name");
            Parameters parameters = strict.Parameters;
            Check(parameters.Width == 200 && parameters.Height == 100 && parameters.Rotation == 90
                  && parameters.KeystoneCy == 50 && parameters.ScaleY == 1, "parameters");
            Derived derived = strict.Derived;
            Check(derived.Stages == (Stage.Rotation | Stage.Keystone) && derived.CentreX == 100
                  && derived.CentreY == 50 && derived.HalfDiagonal == Math.Sqrt(200 * 200 + 100 * 100) / 2,
                  "derived");
            Check(derived.PlanePoints.Length == 9 && derived.PlaneNormal.Length == 3, "plane arrays");
            // The same values without a file correct alike.
            using (Correction fromValues = new Correction(parameters))
            {
                Check(Same(fromValues.Correct(200, 50), 100, 149), "made from values");
                Check(fromValues.Diagnostics.Keys.Count == 0 && fromValues.Diagnostics.Encoding == FileEncoding.None,
                      "no file diagnostics for values");
            }
            // A rotation that is not finite, given as a value, is a warning.
            Parameters notFinite = parameters;
            notFinite.Rotation = float.NaN;
            using (Correction warned = new Correction(notFinite))
            {
                IList<ParameterWarning> warnings = warned.Diagnostics.Warnings;
                Check(warnings.Count == 1 && warnings[0].Name == "rotation-not-finite"
                      && warnings[0].Code == 16 && warned.LoadMessage.Length > 0,
                      "rotation-not-finite: " + warned.LoadMessage);
            }
        }

        VelmarException missing = Throws<VelmarException>(
            () => Correction.Load(Path.Combine(strFolder, "absent.ini")), "missing file");
        if (missing != null)
            Check(missing.Status == Status.FileMissing && missing.Message.StartsWith("the file does not exist: "),
                  "missing file message: " + missing.Message);
        Check(Native.StatusMessage(Status.FileMissing) == "the file does not exist", "status message");
        Throws<ArgumentException>(() => Correction.Load("a\0b.ini"), "a path with a null character");
        Check(Correction.Version.Length > 0, "version");
        // The fewest decimals that read back as the same float, and an exponent
        // outside 1e-4 to 1e15, as the C interface documents its float text.
        Check(Correction.FormatFloat(0.0001f) == "0.0001", "float text 0.0001");
        Check(Correction.FormatFloat(1e-5f) == "1e-05", "float text 1e-05");
        Check(Correction.FormatFloat(30f) == "30", "float text 30");
        Check(Correction.FormatFloat(1f / 3f) == "0.33333334", "float text 1/3");
        // The reader's number syntax: 2^24 + 1 rounds to even, 2^24; an
        // exponent without digits is no part of the number.
        float fRead;
        Check(Correction.ReadNumber("16777217", out fRead) == 8 && fRead == 16777216f, "read 2^24 + 1");
        Check(Correction.ReadNumber("1e", out fRead) == 1 && fRead == 1f, "read 1e");
        Check(Correction.ReadNumber(" 1", out fRead) == 0, "no blank before a number");
        Check(Correction.ReadNumber("-1e39", out fRead) == 5 && float.IsNegativeInfinity(fRead), "read -1e39");
        uint nCode;
        Check((int)Native.velmar_decode_utf8(new byte[] { 0xE4, 0xB8, 0xAD }, (UIntPtr)3, out nCode).ToUInt32() == 3 && nCode == 0x4E2D
              && (int)Native.velmar_decode_utf8(new byte[] { 0xC0, 0xAF }, (UIntPtr)2, out nCode).ToUInt32() == 0,
              "UTF-8 lengths");
        // The report's escapes and widths: a quote and a tab for JSON, an
        // escape byte for a terminal; "中a" takes three columns.
        byte[] aEscaped = new byte[6 * 3];
        Check((int)Native.velmar_escape_text(new byte[] { 0x22, 0x09, 0x41 }, (UIntPtr)3, Native.EscapeJson, aEscaped).ToUInt32() == 9
              && System.Text.Encoding.ASCII.GetString(aEscaped, 0, 9) == "\\\"\\u0009A", "JSON escape");
        Check((int)Native.velmar_escape_text(new byte[] { 0x1B }, (UIntPtr)1, Native.EscapeTerminal, aEscaped).ToUInt32() == 4
              && System.Text.Encoding.ASCII.GetString(aEscaped, 0, 4) == "\\x1B", "terminal escape");
        Check((int)Native.velmar_display_width(new byte[] { 0xE4, 0xB8, 0xAD, 0x61 }, (UIntPtr)4).ToUInt32() == 3,
              "display width");
        Check(Native.velmar_is_invisible_format(0x202E) == 1 && Native.velmar_is_invisible_format(0x41) == 0,
              "invisible format");
        // "X方向" in GBK, then a lead byte without its trail.
        byte[] aGbk = { 0x58, 0xB7, 0xBD, 0xCF, 0xF2, 0xB2 };
        Check(Correction.GbkToString(aGbk, true) == "X\u65B9\u5411\\xB2",
              "GBK escaped: " + Correction.GbkToString(aGbk, true));
        Check(Correction.GbkToString(aGbk, false) == "X\u65B9\u5411\uFFFD", "GBK replaced");
    }

    static void Points(Correction correction)
    {
        Point[] input = {
            new Point(100, 50), new Point(200, 50), new Point(100, 0), new Point(0, 50),
        };
        int[,] expected = { { 100, 50 }, { 100, 149 }, { 149, 50 }, { 100, -49 } };
        Point[] output = new Point[input.Length];
        correction.Correct(input, output);
        for (int i = 0; i < input.Length; ++i)
            Check(Same(output[i], expected[i, 0], expected[i, 1]), "point " + i + ": " + output[i]);
        bool bSaturated;
        Check(Same(correction.Correct(200, 50, out bSaturated), 100, 149) && !bSaturated, "traced");
        // x - 100 passes the 32-bit limit in the frame conversion.
        correction.Correct(int.MinValue, 50, out bSaturated);
        Check(bSaturated, "traced saturation");
        Point[] found = correction.InvertExact(100, 149);
        Check(Array.Exists(found, p => Same(p, 200, 50)), "the exact inverse has (200, 50)");
        Throws<ArgumentException>(() => correction.Correct(input, new Point[3]), "arrays of other lengths");
        Throws<ArgumentNullException>(() => correction.Correct(null, output), "a null array");

        // The continuous forward by the rotation formula: (100, 0) about the
        // centre by 90 * 6.2831852 / 360 radians; the keystone plane of the
        // three corners is flat but for its single-precision lift, which
        // moves the point by less than 1e-6.
        double dAngle = 90 * 6.2831852 / 360;
        double dX, dY;
        correction.CorrectContinuous(200, 50, out dX, out dY);
        Check(Math.Abs(dX - (100 + 100 * Math.Cos(dAngle))) < 1e-6
              && Math.Abs(dY - (50 + 100 * Math.Sin(dAngle))) < 1e-6 && dX != 100, "continuous forward: " + dX + ", " + dY);

        // The continuous forward and the array inverse undo each other.
        List<double> grid = new List<double>();
        for (int x = 0; x < 200; x += 13)
            for (int y = 0; y < 100; y += 7)
            {
                grid.Add(x + 0.25);
                grid.Add(y - 0.5);
            }
        double[] adRaw = grid.ToArray();
        double[] adCorrected = new double[adRaw.Length];
        correction.CorrectContinuous(adRaw, adCorrected);
        double[] adBack = new double[adRaw.Length];
        InverseStatus[] statuses = new InverseStatus[adRaw.Length / 2];
        correction.Invert(adCorrected, adBack, statuses);
        double dWorst = 0;
        for (int i = 0; i < adRaw.Length; ++i)
            dWorst = Math.Max(dWorst, Math.Abs(adBack[i] - adRaw[i]));
        Check(Array.TrueForAll(statuses, s => s == InverseStatus.Ok) && dWorst < 1e-6,
              "inverse of the continuous forward: " + dWorst);
        double dRawX, dRawY;
        Check(correction.Invert(adCorrected[2], adCorrected[3], out dRawX, out dRawY) == InverseStatus.Ok
              && dRawX == adBack[2] && dRawY == adBack[3], "the single inverse is the array's");
        Check(correction.Invert(double.NaN, 3, out dRawX, out dRawY) == InverseStatus.NoInverse
              && double.IsNaN(dRawX) && double.IsNaN(dRawY), "no inverse of NaN");
        double[] adNan = { double.NaN, 0, 10, 10 };
        double[] adNanOut = new double[4];
        InverseStatus[] nanStatuses = new InverseStatus[2];
        correction.Invert(adNan, adNanOut, nanStatuses);
        Check(nanStatuses[0] == InverseStatus.NoInverse && double.IsNaN(adNanOut[0])
              && nanStatuses[1] == InverseStatus.Ok, "array inverse statuses");
        Throws<ArgumentException>(() => correction.CorrectContinuous(new double[3], new double[3]),
                                  "an odd number of coordinates");
        Throws<ArgumentException>(() => correction.Invert(adNan, adNanOut, new InverseStatus[1]),
                                  "too few statuses");
    }

    static void Maps(Correction correction)
    {
        float[] mapX = new float[200 * 100];
        float[] mapY = new float[200 * 100];
        correction.RemapMaps(mapX, mapY, bExact: true);
        // Every pixel with a source shows a raw pixel that Correct puts there;
        // the quarter turn of 200 x 100 covers about 100 x 100 of the frame.
        int nWithSource = 0;
        bool bAgree = true;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
            {
                int i = y * 200 + x;
                if (mapX[i] < 0)
                    continue;
                ++nWithSource;
                bAgree &= mapX[i] == Math.Floor(mapX[i]) && Same(correction.Correct((int)mapX[i], (int)mapY[i]), x, y);
            }
        Check(bAgree && nWithSource > 9500, "exact maps agree with Correct: " + nWithSource);
        correction.RemapMaps(mapX, mapY);
        double dRawX, dRawY;
        correction.Invert(30, 40, out dRawX, out dRawY);
        Check(mapX[40 * 200 + 30] == (float)dRawX && mapY[40 * 200 + 30] == (float)dRawY,
              "continuous maps hold the inverse");
        Throws<ArgumentException>(() => correction.RemapMaps(new float[10], new float[10]), "maps too short");
        using (Correction empty = new Correction())
        {
            VelmarException error = Throws<VelmarException>(() => empty.RemapMaps(mapX, mapY), "maps of 0 x 0");
            if (error != null)
                Check(error.Status == Status.ImageSize && error.Message.Contains("RemapMaps")
                      && !error.Message.Contains("length"), "maps of 0 x 0: " + error.Message);
        }
    }

    static void Fitting()
    {
        // Pairs of a known rotation of 2 degrees by the rotation formula.
        Parameters start = Parameters.Defaults();
        start.Width = 200;
        start.Height = 100;
        double dAngle = 2 * 6.2831852 / 360;
        List<Pair> pairs = new List<Pair>();
        for (int x = 10; x < 200; x += 30)
            for (int y = 5; y < 100; y += 20)
            {
                double dX = x - 100, dY = y - 50;
                pairs.Add(new Pair(x, y, 100 + dX * Math.Cos(dAngle) - dY * Math.Sin(dAngle),
                                   50 + dX * Math.Sin(dAngle) + dY * Math.Cos(dAngle)));
            }
        using (Correction correction = new Correction(start))
        {
            FitResult result;
            using (Correction fitted = correction.Fit(pairs.ToArray(), Stage.Rotation, out result))
                Check(Math.Abs(fitted.Parameters.Rotation - 2) < 0.05 && result.Rms < 1
                      && result.Rms <= result.RmsBefore && correction.Parameters.Rotation == 0,
                      "fit: " + fitted.Parameters.Rotation);
            FitResult ignored;
            VelmarException error = Throws<VelmarException>(
                () => correction.Fit(new Pair[0], Stage.Rotation, out ignored), "a fit without pairs");
            if (error != null)
                Check(error.Status == Status.FitInput, "fit input status");
        }
    }

    // The fit's check of its pairs, the values that change no point, and a fit
    // that takes nothing of its starting values but the image size.
    static void FitInputAndIdentity()
    {
        Pair[] outside = { new Pair(10, 10, 10, 10), new Pair(200, 0, 199, 0), new Pair(20, 20, 21, 20) };
        FitInputCheck check = Correction.CheckFitInput(200, 100, outside, Stage.Rotation);
        Check(check.Problem == FitInputProblem.OutsideImage && check.Pair == 1 && check.Other == 0
              && check.Message == "the point (200, 0) is outside the image 200 x 100 (0 <= X < 200, 0 <= Y < 100)",
              "fit input outside: " + check.Problem + " " + check.Message);
        Pair[] conflict = { new Pair(10, 10, 10, 10), new Pair(20, 20, 21, 20), new Pair(10, 10, 11, 10) };
        check = Correction.CheckFitInput(200, 100, conflict, Stage.Rotation);
        Check(check.Problem == FitInputProblem.Conflict && check.Pair == 2 && check.Other == 0,
              "fit input conflict: " + check.Problem);
        check = Correction.CheckFitInput(200, 100, conflict, Stage.None);
        Check(check.Problem == FitInputProblem.NoStages, "fit input without stages: " + check.Problem);
        check = Correction.CheckFitInput(200, 100, RotationPairs(2, 10, 190, 30, 5, 85, 20),
                                      Stage.Rotation | Stage.Spherical | Stage.Keystone);
        Check(check.Problem == FitInputProblem.Ok && check.Message == "", "fit input sound: " + check.Message);

        // 640 x 480: the corners lie on the sphere of the half diagonal (400 px),
        // so they are the level plane.
        Parameters identity = Parameters.Identity(640, 480);
        Check(identity.KeystoneAx == -320 && identity.KeystoneAy == -240 && identity.KeystoneBx == 320
              && identity.KeystoneBy == -240 && identity.KeystoneCx == -320 && identity.KeystoneCy == 240
              && identity.ProjectionDistance == 1000 && identity.Rotation == 0 && identity.ScaleX == 1,
              "identity values");
        Parameters own = Parameters.Defaults();
        own.Width = 640;
        own.Height = 480;
        own.ProjectionDistance = 700;
        own.ShearX = 0.5f;
        own = own.WithFlatKeystone();
        Check(own.KeystoneBx == 320 && own.KeystoneCy == 240 && own.ProjectionDistance == 700 && own.ShearX == 0.5f,
              "flat keystone");

        own.Width = 200;
        own.Height = 100;
        own = own.WithFlatKeystone();
        Pair[] grid = RotationPairs(2, 10, 190, 30, 5, 85, 20);
        using (Correction correction = new Correction(own))
        {
            FitReport report;
            using (Correction fitted = correction.Fit(grid, new FitOptions { Stages = Stage.Rotation }, out report))
                Check(fitted.Parameters.ShearX == 0.5f && fitted.Parameters.ProjectionDistance == 700,
                      "a fit keeps its start's shear and distance");
            using (Correction fitted = correction.Fit(grid, new FitOptions { Stages = Stage.Rotation,
                                                                           Flags = FitFlags.NoStart }, out report))
                Check(fitted.Parameters.ShearX == 0 && fitted.Parameters.ProjectionDistance == 1000
                      && Math.Abs(fitted.Parameters.Rotation - 2) < 0.05,
                      "a fit without a start: " + fitted.Parameters.Rotation);
        }
    }

    // The sizes and offsets of velmarc.h's structs on a system with 8-byte
    // pointers (LP64 and 64-bit Windows), worked out by C's rules: each field
    // at the next multiple of its own size (of its element for an array),
    // the struct padded to a multiple of its largest field.
    static void Layout()
    {
        if (IntPtr.Size != 8)
        {
            Console.WriteLine("layout: the table is for 8-byte pointers; skipped");
            return;
        }
        object[,] sizes = {
            { typeof(Point), 8 }, { typeof(Parameters), 64 }, { typeof(Derived), 88 }, { typeof(Pair), 24 },
            { typeof(FitResult), 480 }, { typeof(Native.velmar_fit_options), 56 },
            { typeof(Native.velmar_maps_options), 32 }, { typeof(Native.velmar_load_info), 32 },
            { typeof(Native.velmar_fit_input), 280 },
            { typeof(Native.velmar_key), 40 }, { typeof(Native.velmar_duplicate), 40 },
            { typeof(Native.velmar_unknown_key), 40 }, { typeof(Native.velmar_warning), 24 },
        };
        for (int i = 0; i < sizes.GetLength(0); ++i)
        {
            Type type = (Type)sizes[i, 0];
            Check(Marshal.SizeOf(type) == (int)sizes[i, 1], "size of " + type.Name + ": " + Marshal.SizeOf(type));
        }
        object[,] offsets = {
            { typeof(Parameters), "ScaleY", 60 },
            { typeof(Derived), "HalfDiagonal", 16 }, { typeof(Derived), "PlanePoints", 24 },
            { typeof(Derived), "PlaneNormal", 60 }, { typeof(Derived), "KeystoneFactorMin", 72 },
            { typeof(Pair), "TargetX", 8 },
            { typeof(FitResult), "Rms", 8 }, { typeof(FitResult), "Evaluations", 40 },
            { typeof(FitResult), "StdAngle", 48 }, { typeof(FitResult), "StdKeystone", 64 },
            { typeof(FitResult), "PositionUncertaintyMax", 112 }, { typeof(FitResult), "UncertainX", 120 },
            { typeof(FitResult), "ResidualScale", 128 }, { typeof(FitResult), "Coverage", 136 },
            { typeof(FitResult), "OutlierCount", 144 }, { typeof(FitResult), "Warnings", 152 },
            { typeof(FitResult), "MessageBytes", 156 },
            { typeof(Native.velmar_fit_options), "flags", 8 }, { typeof(Native.velmar_fit_options), "progress", 16 },
            { typeof(Native.velmar_fit_options), "outliers", 32 },
            { typeof(Native.velmar_fit_options), "outlier_capacity", 40 },
            { typeof(Native.velmar_fit_options), "residuals", 48 },
            { typeof(Native.velmar_maps_options), "progress", 8 },
            { typeof(Native.velmar_maps_options), "progress_context", 16 },
            { typeof(Native.velmar_maps_options), "imprecise_pixels", 24 },
            { typeof(Native.velmar_load_info), "encoding_name", 24 },
            { typeof(Native.velmar_key), "section", 16 }, { typeof(Native.velmar_key), "text", 32 },
            { typeof(Native.velmar_duplicate), "ignored_keys", 32 },
            { typeof(Native.velmar_unknown_key), "section", 8 },
            { typeof(Native.velmar_unknown_key), "suggestion_section", 32 },
            { typeof(Native.velmar_warning), "message", 16 },
            { typeof(Native.velmar_fit_input), "pair", 8 }, { typeof(Native.velmar_fit_input), "other", 16 },
            { typeof(Native.velmar_fit_input), "message", 24 },
        };
        for (int i = 0; i < offsets.GetLength(0); ++i)
        {
            Type type = (Type)offsets[i, 0];
            string strField = (string)offsets[i, 1];
            long nOffset = Marshal.OffsetOf(type, strField).ToInt64();
            Check(nOffset == (int)offsets[i, 2], "offset of " + type.Name + "." + strField + ": " + nOffset);
        }
    }

    // Pairs of a rotation by dDegrees about the centre (100, 50) of a 200 x 100
    // image, by the rotation formula, at the points of the grid given.
    static Pair[] RotationPairs(double dDegrees, int nX0, int nX1, int nXStep, int nY0, int nY1, int nYStep)
    {
        double dAngle = dDegrees * 6.2831852 / 360;
        List<Pair> pairs = new List<Pair>();
        for (int x = nX0; x <= nX1; x += nXStep)
            for (int y = nY0; y <= nY1; y += nYStep)
            {
                double dX = x - 100, dY = y - 50;
                pairs.Add(new Pair(x, y, 100 + dX * Math.Cos(dAngle) - dY * Math.Sin(dAngle),
                                   50 + dX * Math.Sin(dAngle) + dY * Math.Cos(dAngle)));
            }
        return pairs.ToArray();
    }

    static void FittingWithOptions()
    {
        Parameters start = Parameters.Defaults();
        start.Width = 200;
        start.Height = 100;
        // 7 x 5 points from (10, 5) to (190, 85): their convex hull is 180 x 80
        // of the (200 - 1) x (100 - 1) image.
        Pair[] grid = RotationPairs(2, 10, 190, 30, 5, 85, 20);
        using (Correction correction = new Correction(start))
        {
            FitResult result;
            using (correction.Fit(grid, Stage.Rotation, out result))
            {
                Check(Math.Abs(result.Coverage - 180.0 * 80 / (199 * 99)) < 1e-9, "coverage: " + result.Coverage);
                Check(result.StdAngle > 0 && result.StdAngle < 0.1 && double.IsNaN(result.StdRadius)
                      && result.StdKeystone.Length == 6 && double.IsNaN(result.StdKeystone[5]),
                      "only the angle has a deviation: " + result.StdAngle + ", " + result.StdRadius);
                // Rotation alone moves a point by r per radian of the angle: the largest
                // uncertainty is the angle's at the corner farthest from the centre,
                // (0, 0) at sqrt(100^2 + 50^2).
                double dCorner = result.StdAngle * 6.2831852 / 360 * Math.Sqrt(100 * 100 + 50 * 50);
                Check(Math.Abs(result.PositionUncertaintyMax - dCorner) < 0.01 * dCorner,
                      "position uncertainty " + result.PositionUncertaintyMax + " against " + dCorner);
                Check(result.Message == "" && result.PoorlyDetermined == FitValue.None
                      && result.Warnings == FitWarning.None && result.OutlierCount == 0,
                      "a certain fit: " + result.Warnings + " " + result.Message);
            }

            // Two pairs 30 and 20 pixels off: left out by the robust fit, the
            // larger first, and the rotation met by the others.
            Pair[] wrong = (Pair[])grid.Clone();
            wrong[4].TargetX += 20;
            wrong[17].TargetY -= 30;
            FitReport report;
            FitOptions robust = new FitOptions { Stages = Stage.Rotation, Flags = FitFlags.Robust };
            using (Correction fitted = correction.Fit(wrong, robust, out report))
            {
                Check(report.Outliers.Length == 2 && report.Outliers[0] == 17 && report.Outliers[1] == 4
                      && report.Result.OutlierCount == 2 && (report.Result.Warnings & FitWarning.Outliers) != 0,
                      "robust outliers: " + string.Join(", ", report.Outliers));
                Check(Math.Abs(fitted.Parameters.Rotation - 2) < 0.05 && report.Result.Rms < 1.5,
                      "robust fit: " + fitted.Parameters.Rotation + ", rms " + report.Result.Rms);
                Check(report.Residuals.Length == wrong.Length && Math.Abs(report.Residuals[17] - 30) < 2
                      && Math.Abs(report.Residuals[4] - 20) < 2 && report.Residuals[0] < 1.5,
                      "residuals: " + report.Residuals[17] + ", " + report.Residuals[4]);
            }
            using (correction.Fit(wrong, new FitOptions { Stages = Stage.Rotation }, out report))
                Check(report.Outliers.Length >= 2 && report.Outliers[0] == 17 && Array.IndexOf(report.Outliers, 4L) >= 0,
                      "listed outliers: " + string.Join(", ", report.Outliers));

            // Nine points within a pixel of the centre: the angle moves them by at
            // most sqrt(2) px a radian, and the corners by 112 px, far beyond the bound.
            Pair[] centre = RotationPairs(2, 99, 101, 1, 49, 51, 1);
            FitUncertainException uncertain = Throws<FitUncertainException>(
                () => correction.Fit(centre, new FitOptions { Stages = Stage.Rotation }, out report),
                "points at the centre only are refused");
            if (uncertain != null)
            {
                FitResult refused = uncertain.Report.Result;
                Check(uncertain.Status == Status.FitUncertain && uncertain.Message == refused.Message
                      && refused.Message.Length > 0 && (refused.PoorlyDetermined & FitValue.Angle) != 0
                      && refused.PositionUncertaintyMax > 2 && uncertain.Report.Residuals.Length == 9,
                      "the refusal carries its result: " + uncertain.Message);
            }
            FitOptions allow = new FitOptions { Stages = Stage.Rotation, Flags = FitFlags.AllowUncertain };
            using (correction.Fit(centre, allow, out report))
                Check((report.Result.Warnings & FitWarning.Uncertain) != 0 && report.Message.Length > 0,
                      "allowed: " + report.Result.Warnings);
            Check(correction.Parameters.Rotation == 0, "the fits leave the correction as it was");

            // Flags and stages the library does not know, and a point outside.
            VelmarException error = Throws<VelmarException>(
                () => correction.Fit(grid, new FitOptions { Stages = Stage.Rotation, Flags = (FitFlags)8 }, out report),
                "an unknown flag");
            if (error != null)
                Check(error.Status == Status.Flags, "unknown flag status: " + error.Status);
            error = Throws<VelmarException>(
                () => correction.Fit(grid, new FitOptions { Stages = (Stage)8 }, out report), "an unknown stage");
            if (error != null)
                Check(error.Status == Status.Flags, "unknown stage status: " + error.Status);
            error = Throws<VelmarException>(
                () => correction.Fit(grid, new FitOptions { Stages = Stage.None }, out report), "no stage");
            if (error != null)
                Check(error.Status == Status.FitInput && error.Message.Contains("Stage.None"), "no stage: " + error.Message);
            Pair[] outside = (Pair[])grid.Clone();
            outside[3].X = 200;
            error = Throws<VelmarException>(
                () => correction.Fit(outside, new FitOptions { Stages = Stage.Rotation }, out report), "a point outside");
            if (error != null)
                Check(error.Status == Status.FitInput && error.Message == Native.StatusMessage(Status.FitInput),
                      "a point outside: " + error.Message);

            // Progress: seen from this thread, ending with all done; true cancels;
            // an exception cancels and comes back as itself.
            int nThread = Thread.CurrentThread.ManagedThreadId;
            List<ulong[]> seen = new List<ulong[]>();
            bool bSameThread = true;
            FitOptions watched = new FitOptions { Stages = Stage.Rotation, Progress = (nDone, nTotal) => {
                seen.Add(new ulong[] { nDone, nTotal });
                bSameThread &= Thread.CurrentThread.ManagedThreadId == nThread;
                return false;
            } };
            using (correction.Fit(grid, watched, out report))
                Check(seen.Count > 0 && seen[seen.Count - 1][0] == seen[seen.Count - 1][1]
                      && seen.TrueForAll(a => a[0] <= a[1]) && bSameThread, "fit progress: " + seen.Count);
            error = Throws<VelmarException>(
                () => correction.Fit(grid, new FitOptions { Stages = Stage.Rotation, Progress = (d, t) => true },
                                     out report), "a cancelled fit");
            if (error != null)
                Check(error.Status == Status.Cancelled && error.Message == Native.StatusMessage(Status.Cancelled)
                      && correction.Parameters.Rotation == 0, "cancelled: " + error.Message);
            InvalidOperationException thrown = new InvalidOperationException("from the callback");
            int nCalls = 0;
            InvalidOperationException caught = Throws<InvalidOperationException>(
                () => correction.Fit(grid, new FitOptions { Stages = Stage.Rotation, Progress = (d, t) => {
                    ++nCalls;
                    throw thrown;
                } }, out report), "a callback that throws");
            Check(caught == thrown && nCalls == 1 && correction.Parameters.Rotation == 0,
                  "the callback's own exception comes back: " + nCalls + " calls");
        }
    }

    static void MapsWithOptions()
    {
        // 2000 x 1000 pixels: many bands of rows, so that the callback is
        // called before the end and may stop the work.
        Parameters parameters = Parameters.Defaults();
        parameters.Width = 2000;
        parameters.Height = 1000;
        parameters.Rotation = 3;
        parameters.SphereRadius = 3000;
        using (Correction correction = new Correction(parameters))
        {
            int nPixels = 2000 * 1000;
            float[] oneX = new float[nPixels], oneY = new float[nPixels];
            correction.RemapMaps(oneX, oneY);
            float[] mapX = new float[nPixels], mapY = new float[nPixels];
            List<ulong[]> seen = new List<ulong[]>();
            correction.RemapMaps(mapX, mapY, new MapsOptions { Threads = 4, Progress = (nDone, nTotal) => {
                seen.Add(new ulong[] { nDone, nTotal });
                return false;
            } });
            bool bSame = true;
            for (int i = 0; i < nPixels; ++i)
                bSame &= BitConverter.DoubleToInt64Bits(mapX[i]) == BitConverter.DoubleToInt64Bits(oneX[i])
                         && BitConverter.DoubleToInt64Bits(mapY[i]) == BitConverter.DoubleToInt64Bits(oneY[i]);
            Check(bSame, "four threads give the maps of one");
            Check(seen.Count >= 2 && seen[seen.Count - 1][0] == (ulong)nPixels
                  && seen[seen.Count - 1][1] == (ulong)nPixels && seen.TrueForAll(a => a[0] <= a[1]),
                  "maps progress: " + seen.Count);
            // A cancel on one thread stops after the first band or so of rows:
            // most pixels keep what they held (NaN here) or -1.
            Func<int> countDone = () => {
                int nDone = 0;
                for (int i = 0; i < nPixels; ++i)
                    nDone += mapX[i] == oneX[i] && oneX[i] != -1 ? 1 : 0;
                return nDone;
            };
            for (int i = 0; i < nPixels; ++i)
                mapX[i] = float.NaN;
            int nCalls = 0;
            VelmarException error = Throws<VelmarException>(
                () => correction.RemapMaps(mapX, mapY, new MapsOptions { Threads = 1, Progress = (d, t) => {
                    ++nCalls;
                    return true;
                } }), "cancelled maps");
            if (error != null)
                Check(error.Status == Status.Cancelled && nCalls == 1 && countDone() < nPixels / 2,
                      "cancelled maps: " + nCalls + " calls, " + countDone() + " pixels done");
            for (int i = 0; i < nPixels; ++i)
                mapX[i] = float.NaN;
            nCalls = 0;
            FormatException thrown = new FormatException("from the maps' callback");
            Check(Throws<FormatException>(
                () => correction.RemapMaps(mapX, mapY, new MapsOptions { Threads = 1, Progress = (d, t) => {
                    ++nCalls;
                    throw thrown;
                } }), "a maps callback that throws") == thrown, "the maps callback's exception comes back");
            Check(nCalls == 1 && countDone() < nPixels / 2,
                  "an exception cancels the maps: " + nCalls + " calls, " + countDone() + " pixels done");
            Throws<ArgumentNullException>(() => correction.RemapMaps(mapX, mapY, (MapsOptions)null), "null options");
        }

        // A keystone plane through the projection point: the pixels near its
        // horizon are imprecise, as many as the array inverse marks.
        Parameters steep = Parameters.Defaults();
        steep.Width = 321;
        steep.Height = 243;
        steep.Rotation = 2;
        steep.ProjectionDistance = 1000;
        steep.KeystoneAx = -160;
        steep.KeystoneAy = -121;
        steep.KeystoneBx = 160;
        steep.KeystoneBy = -121;
        steep.KeystoneCx = 0;
        steep.KeystoneCy = 0;
        using (Correction correction = new Correction(steep))
        {
            int nPixels = 321 * 243;
            double[] pixels = new double[2 * nPixels];
            for (int i = 0; i < nPixels; ++i)
            {
                pixels[2 * i] = i % 321;
                pixels[2 * i + 1] = i / 321;
            }
            double[] raw = new double[2 * nPixels];
            InverseStatus[] statuses = new InverseStatus[nPixels];
            correction.Invert(pixels, raw, statuses);
            ulong nExpected = 0;
            foreach (InverseStatus status in statuses)
                nExpected += status == InverseStatus.Imprecise ? 1UL : 0UL;
            MapsOptions options = new MapsOptions { Threads = 3, ImprecisePixels = 12345 };
            correction.RemapMaps(new float[nPixels], new float[nPixels], options);
            Check(nExpected > 0 && options.ImprecisePixels == nExpected,
                  "imprecise pixels of the maps: " + options.ImprecisePixels + ", of the inverse " + nExpected);
        }
    }

    static void Statuses()
    {
        int[] anStatuses = { Status.Cancelled, Status.FitUncertain, Status.NoValue };
        foreach (int nStatus in anStatuses)
            Check(Native.StatusMessage(nStatus).Length > 0
                  && Native.StatusMessage(nStatus) != Native.StatusMessage(Status.NoValue + 1),
                  "status " + nStatus + ": " + Native.StatusMessage(nStatus));
        using (Correction correction = new Correction(Parameters.Defaults()))
        {
            double dX, dY;
            VelmarException error = Throws<VelmarException>(
                () => correction.CorrectContinuous(double.NaN, 0, out dX, out dY), "no value at NaN");
            if (error != null)
                Check(error.Status == Status.NoValue
                      && error.Message == "the chain without truncation has no value at the point",
                      "no value: " + error.Message);
        }
        Check(WarningCode.RotationNotFinite == 16 && WarningCode.NotGbk == 1 && WarningCode.LimitReached == 15,
              "warning codes");
    }

    // The documented hot reload: load the new file into a new Correction and
    // swap the shared reference; each thread reads the reference once per
    // batch, and the old Correction is released by its SafeHandle once no
    // thread holds it. Every batch is corrected wholly by one file or the other.
    static Correction s_shared;

    static void HotReload(string strFirst, string strSecond)
    {
        Point[] probe = { new Point(200, 50), new Point(100, 0), new Point(17, 3) };
        Point[][] expected = new Point[2][];
        string[] astrFiles = { strFirst, strSecond };
        for (int i = 0; i < 2; ++i)
            using (Correction correction = Correction.Load(astrFiles[i]))
            {
                expected[i] = new Point[probe.Length];
                correction.Correct(probe, expected[i]);
            }
        Check(!Same(expected[0][0], expected[1][0].X, expected[1][0].Y), "the two files differ");
        s_shared = Correction.Load(strFirst);
        int nMixed = 0, nBatches = 0;
        bool bStop = false;
        Thread[] threads = new Thread[4];
        for (int t = 0; t < threads.Length; ++t)
        {
            threads[t] = new Thread(() => {
                Point[] result = new Point[probe.Length];
                while (!Volatile.Read(ref bStop))
                {
                    Correction current = Volatile.Read(ref s_shared);
                    current.Correct(probe, result);
                    bool bFirst = true, bSecond = true;
                    for (int i = 0; i < probe.Length; ++i)
                    {
                        bFirst &= Same(result[i], expected[0][i].X, expected[0][i].Y);
                        bSecond &= Same(result[i], expected[1][i].X, expected[1][i].Y);
                    }
                    if (!bFirst && !bSecond)
                        Interlocked.Increment(ref nMixed);
                    Interlocked.Increment(ref nBatches);
                }
            });
            threads[t].Start();
        }
        for (int nReload = 0; nReload < 60; ++nReload)
        {
            Interlocked.Exchange(ref s_shared, Correction.Load(astrFiles[(nReload + 1) % 2]));
            Thread.Sleep(1);
        }
        Volatile.Write(ref bStop, true);
        foreach (Thread thread in threads)
            thread.Join();
        Check(nMixed == 0 && nBatches > 0, "hot reload: " + nMixed + " of " + nBatches + " batches mixed");
        s_shared.Dispose();
        GC.Collect();
        GC.WaitForPendingFinalizers();
    }

    static int Main()
    {
        // A folder and names that the process's current folder has nothing
        // to do with.
        string strFolder = Path.Combine(Path.GetTempPath(), "velmar-cs-" + Guid.NewGuid().ToString("N"));
        Directory.CreateDirectory(strFolder);
        string strFile = Path.Combine(strFolder, "相机 1.ini");
        WriteParamFile(strFile, "90", true);
        string strOther = Path.Combine(strFolder, "相机 2.ini");
        WriteParamFile(strOther, "-90", true);

        Point[] readme = ReadmeExample.Run(strFile, new Point[] { new Point(200, 50), new Point(100, 0) });
        Check(Same(readme[0], 100, 149) && Same(readme[1], 149, 50), "the README's example");

        Loading(strFolder, strFile);
        using (Correction correction = Correction.Load(strFile, bStrict: true))
        {
            Points(correction);
            Maps(correction);
            correction.Dispose();
            Throws<ObjectDisposedException>(() => correction.Correct(1, 2), "a disposed correction");
        }
        Fitting();
        FitInputAndIdentity();
        Layout();
        FittingWithOptions();
        MapsWithOptions();
        Statuses();
        HotReload(strFile, strOther);
        Directory.Delete(strFolder, true);

        Console.WriteLine("csharp host: " + s_nPassed + " passed, " + s_nFailed + " failed");
        return s_nFailed == 0 ? 0 : 1;
    }
}
