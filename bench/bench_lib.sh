# What the benchmark scripts share (sourced): the local vault server from a
# build and a saved session "Dev" for it.
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/host_lib.sh"

# bench_server BUILD WORK [OPTION...]: the server on a free port with its
# certificate, log and access log in WORK, and the user registry in WORK
# holding the session Dev for it (ARCAVEL_REGISTRY_HKCU/HKLM exported); sets
# server (its pid), url and pin. BENCH_SESSION_LINES adds lines to the
# session ("name"=value, CR LF each).
bench_server() {
  local build=$1 dir=$2
  shift 2
  devserver_start "$build/arcavel-devserver" "$dir" "$@"
  export ARCAVEL_REGISTRY_HKCU=$dir/user.reg ARCAVEL_REGISTRY_HKLM=$dir/none.reg
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\Dev]\r\n"URL"="%s"\r\n"Username"="Admin"\r\n"Server Certificate SHA1"="%s"\r\n%s' \
    "$url" "$pin" "${BENCH_SESSION_LINES:-}" > "$ARCAVEL_REGISTRY_HKCU"
}

# The median of the numbers on standard input.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
