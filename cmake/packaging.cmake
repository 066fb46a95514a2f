# Debian package of Tavenor: `cpack -G DEB` in a configured build folder writes
# tavenor_<version>_<arch>.deb from the install() rules (the program, tavenor-plot, the man page).
# scripts/test-package.sh builds it and checks it installs, runs and removes cleanly.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavenor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavenor developers")
set(CPACK_PACKAGE_CONTACT "Tavenor developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds modules of related genes in a gene interaction network")
set(CPACK_PACKAGE_DESCRIPTION
    "Tavenor scores every gene of an interaction network by a random walk with restart from a\n"
    "list of candidate genes, measures how closely genes are linked through the whole network\n"
    "with a diffusion kernel, and groups genes into modules by a greedy merge over that kernel.\n"
    "tavenor-plot draws the neighborhood scan and the modules as PNG and SVG.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tavenor developers")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# tavenor_2.0.0_amd64.deb, the Debian way, instead of CPack's tavenor-2.0.0-Linux.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# tavenor itself needs no Python. tavenor-plot needs python3 to start at all (without it the
# shell says only "not found"), and python3-matplotlib and python3-networkx to draw; it names the
# missing one when they are absent. So python3 is a dependency, while the two drawing libraries,
# large next to the program, are recommended: a plain `apt-get install` brings them (apt
# installs recommended packages by default), a compute server installed with
# --no-install-recommends gets a working tavenor without them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
# The Python package (which tavenor-plot is a launcher of) holds a module compiled for this
# python3 version, and needs numpy, scipy and pandas to import at all.
if(TAVENOR_WITH_PYTHON)
  math(EXPR TAVENOR_PYTHON_NEXT_MINOR "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${TAVENOR_PYTHON_NEXT_MINOR}), python3-numpy, python3-scipy, python3-pandas")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib, python3-networkx")

# Runtime libraries: dpkg-shlibdeps reads them off the binary, with the lowest versions its
# symbols need, and adds them to the list above. OpenBLAS comes out as libopenblas0, the package
# that pulls in one of Debian's OpenBLAS builds (pthread, openmp or serial); each provides the
# libopenblas.so.0 the binary loads, through the alternatives system. Without dpkg-dev the same
# libraries are listed by hand.
find_program(TAVENOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TAVENOR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  if(TAVENOR_WITH_ISAL)
    set(TAVENOR_INFLATE_PACKAGE libisal2)
  else()
    set(TAVENOR_INFLATE_PACKAGE zlib1g)
  endif()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
         ", libc6, libgcc-s1, libgomp1, ${TAVENOR_INFLATE_PACKAGE}, libopenblas0 | libopenblas0-pthread, libstdc++6")
endif()

include(CPack)
