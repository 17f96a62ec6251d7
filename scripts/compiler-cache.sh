# Sourced by the build scripts: compiles through ccache, keyed on paths
# relative to the checkout, so a fresh clone or a rebuilt folder reuses what
# an earlier build of the same sources compiled. Sets cache_flags for cmake.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
cache_flags=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
