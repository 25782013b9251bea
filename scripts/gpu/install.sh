#!/usr/bin/env bash
# Installs yelto's local model server for `yelto gpu start`: a Python environment at
# DATA/gpu/venv made with the system's python3, and yelto_gpu_server.py beside it.
# DATA is YELTO_DATA_DIR when set, else $XDG_DATA_HOME/yelto, else ~/.local/share/yelto.
# The server needs only Python's standard library, so nothing is downloaded.
# Safe to run again: the environment is kept and the script replaced.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

if [[ -n ${YELTO_DATA_DIR:-} ]]; then
  data=$YELTO_DATA_DIR
elif [[ ${XDG_DATA_HOME:-} == /* ]]; then
  data=$XDG_DATA_HOME/yelto
else
  data=$HOME/.local/share/yelto
fi
gpu=$data/gpu

# Debian's own interpreter when present: the first python3 on PATH may be another one.
python=/usr/bin/python3
[[ -x $python ]] || python=$(command -v python3 || true)
if [[ -z $python ]]; then
  echo "install.sh: python3 is missing; install it with: sudo apt-get install python3" >&2
  exit 1
fi

umask 077
mkdir -p "$gpu"
if [[ ! -x $gpu/venv/bin/python ]]; then
  # No pip: the server uses the standard library only, and Debian's venv works without ensurepip.
  "$python" -m venv --without-pip "$gpu/venv"
fi
install -m 0644 "$here/yelto_gpu_server.py" "$gpu/yelto_gpu_server.py"

cat <<EOF
Installed the GPU server in $gpu.
It forwards to an OpenAI-compatible server that you run, by default Ollama at
http://127.0.0.1:11434/v1 (set YELTO_UPSTREAM_URL and YELTO_UPSTREAM_MODEL for another one).
Start it with: yelto gpu start
EOF
