"""The velmar package of a release, as a user's Python finds it.

    python release_python_check.py VERSION LIBRARY_FOLDER PARAMETER_FILE EXPECTED_OUTPUT

Checks that the package reports the release's version, that it loads the
libvelmarc in LIBRARY_FOLDER (a folder of its own installation, or the
system's library folder), and that it corrects the example points as
expected-output.txt says: lines "(x, y) -> (X, Y)".
"""
import os
import re
import sys

import numpy as np
import velmar

version, library_folder, parameter_file, expected_output = sys.argv[1:5]
failures = []
if velmar.__version__ != version:
    failures.append(f"velmar.__version__ is {velmar.__version__!r}, not {version!r}")
library = os.path.realpath(velmar.LIBRARY_PATH)
if os.path.dirname(library) != os.path.realpath(library_folder):
    failures.append(f"the package loads {velmar.LIBRARY_PATH}, not a library in {library_folder}")

pairs = []
with open(expected_output, encoding="ascii") as lines:
    for line in lines:
        numbers = re.fullmatch(r"\((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\n?", line)
        if numbers is None:
            sys.exit(f"not a line of expected output: {line!r}")
        pairs.append([int(value) for value in numbers.groups()])
points = np.array([pair[:2] for pair in pairs], dtype=np.int32)
expected = np.array([pair[2:] for pair in pairs], dtype=np.int32)
corrected = np.asarray(velmar.load(parameter_file).correct(points))
if corrected.shape != expected.shape or not np.array_equal(corrected, expected):
    failures.append(f"corrected points:\n{corrected}\nexpected:\n{expected}")

if failures:
    sys.exit("\n".join(failures))
print(f"velmar {velmar.__version__} from {velmar.LIBRARY_PATH}: {len(pairs)} points as expected")
