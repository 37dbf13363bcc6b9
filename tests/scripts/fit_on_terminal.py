"""velmar fit under a pseudo-terminal: with standard error a terminal (and
VELMAR_PROGRESS unset) the progress shows as "velmar fit: N%" lines rewritten
in place and is cleared at the end; with standard error a pipe, none of it.
Usage: fit_on_terminal.py VELMAR FOLDER (a scratch folder)."""
import os
import pty
import subprocess
import sys

tool, folder = sys.argv[1], sys.argv[2]
os.makedirs(folder, exist_ok=True)
pairs = os.path.join(folder, "pairs.txt")
with open(pairs, "w") as file:
    # Identity pairs of a 12 x 10 grid over 640 x 480.
    for j in range(10):
        for i in range(12):
            x, y = 639 * i // 11, 479 * j // 9
            file.write(f"{x} {y} {x} {y}\n")
environment = {key: value for key, value in os.environ.items() if key != "VELMAR_PROGRESS"}
command = [tool, "fit", "--size", "640x480", "--force", "--out", os.path.join(folder, "out.ini"), pairs]

primary, secondary = pty.openpty()
run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=secondary, env=environment)
os.close(secondary)
seen = b""
while True:
    try:
        chunk = os.read(primary, 4096)
    except OSError:  # the terminal's other end closed
        break
    if not chunk:
        break
    seen += chunk
run.stdout.read()
status = run.wait()
os.close(primary)
failures = []
if status != 0:
    failures.append(f"exit status {status}")
if b"\rvelmar fit: " not in seen or b"%" not in seen:
    failures.append("no progress line on the terminal")
if not seen.endswith(b"\r\033[K"):
    failures.append("the progress line is not cleared at the end")

piped = subprocess.run(command, capture_output=True, env=environment)
if piped.returncode != 0 or b"%" in piped.stderr or b"\r" in piped.stderr:
    failures.append(f"progress on a pipe: {piped.stderr!r}")
if failures:
    print("FAIL: " + "; ".join(failures) + f"; terminal saw {seen!r}")
    sys.exit(1)
print("progress shown on the terminal, none on the pipe")
