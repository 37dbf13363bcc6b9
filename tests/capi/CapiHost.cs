// A host of the C interface in C#, through the P/Invoke declarations that
// README.md shows (extracted from it by RunCsharpHost.cmake and compiled with
// this file). The file and the expected points are those of the C host: a
// quarter turn about the centre of a 200 x 100 image, worked out by hand.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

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

    static byte[] Gbk(params int[] anBytes)
    {
        byte[] aBytes = new byte[anBytes.Length];
        for (int i = 0; i < anBytes.Length; ++i)
            aBytes[i] = (byte)anBytes[i];
        return aBytes;
    }

    static void WriteParamFile(string strPath)
    {
        // [采集参数] and [校正参数] with the fifteen keys, in GBK.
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
        string[] astrValues = { "200", "100", "90", "0", "0" };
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
            File.WriteAllBytes(strPath, stream.ToArray());
        }
    }

    static int Main()
    {
        // A folder and name that the process's current folder has nothing to
        // do with.
        string strFolder = Path.Combine(Path.GetTempPath(), "velmar-cs-" + Guid.NewGuid().ToString("N"));
        Directory.CreateDirectory(strFolder);
        string strFile = Path.Combine(strFolder, "相机 1.ini");
        WriteParamFile(strFile);

        IntPtr handle;
        Check(Velmar.velmar_create(out handle) == 0, "velmar_create");
        Check(Velmar.Load(handle, strFile) == 0, "load");
        Check(Velmar.Load(handle, Path.Combine(strFolder, "absent.ini")) == 5, "missing file status");
        Check(Marshal.PtrToStringAnsi(Velmar.velmar_status_message(5)) == "the file does not exist",
              "status message");

        Velmar.Point[] input = {
            new Velmar.Point { X = 100, Y = 50 },
            new Velmar.Point { X = 200, Y = 50 },
            new Velmar.Point { X = 100, Y = 0 },
            new Velmar.Point { X = 0, Y = 50 },
        };
        int[,] expected = { { 100, 50 }, { 100, 149 }, { 149, 50 }, { 100, -49 } };
        Velmar.Point[] output = new Velmar.Point[input.Length];
        Check(Velmar.velmar_correct_array(handle, input, output, (UIntPtr)input.Length) == 0, "array");
        for (int i = 0; i < input.Length; ++i)
            Check(output[i].X == expected[i, 0] && output[i].Y == expected[i, 1],
                  "point " + i + ": (" + output[i].X + ", " + output[i].Y + ")");
        Velmar.velmar_destroy(handle);
        Directory.Delete(strFolder, true);

        Console.WriteLine("csharp host: " + s_nPassed + " passed, " + s_nFailed + " failed");
        return s_nFailed == 0 ? 0 : 1;
    }
}
