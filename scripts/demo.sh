#!/usr/bin/env bash
# The main job on a bundled sample: installs what is missing, builds, makes a
# sample video with the sample maker, shows its properties, reads a range of
# frames through the plug-in and writes a contact sheet of them, then reads
# the same frames through the Python module.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
bin=${QF_BUILD_DIR:-$root/build}/bin
mkdir -p "$root/samples" "$root/out"

sample=$root/samples/demo.avi
"$bin/samplemaker" "$sample" --container avi --codec mpeg4 --size 640x360 \
  --rate 25 --frames 250 --gop 25 --bframes 2 --audio
"$bin/quarryflow" info "$sample"
sheet=$root/out/demo-sheet.png
"$bin/quarryflow" read "$sample" 100 147 --sheet "$sheet"
echo "Contact sheet of frames 100-147: $sheet"

# The same frames through the Python module, with the interpreter it was
# built for (Debian's, which has NumPy).
PYTHONPATH=${QF_BUILD_DIR:-$root/build}/python /usr/bin/python3 -c "
import sys, quarryflow
with quarryflow.open(sys.argv[1]) as reader:
    print('Python: frames 100-147 as an array of shape', reader.read(100, 147).shape)
" "$sample"
