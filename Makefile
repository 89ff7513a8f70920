# The two commands of the README:
#   make demo   set up the machine, build everything, pack a sample installer and run it
#   make test   set up the machine, build host and win32, run every test suite
#   make package  the .deb and the Windows zip (build/host-release/package/): they
#                 need the win32 programs, so those are built first, then the
#                 release programs
JOBS ?= $(shell nproc)

.PHONY: all setup host host-release win32 fuzz build demo test package clean

all: build

setup:
	bash scripts/setup.sh

host:
	cmake --preset host >/dev/null
	cmake --build build/host -j $(JOBS)

host-release:
	cmake --preset host-release >/dev/null
	cmake --build build/host-release -j $(JOBS)

win32:
	cmake --preset win32 >/dev/null
	cmake --build build/win32 -j $(JOBS)

fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target voksfx_fuzzers

build: host host-release win32

demo: setup build
	bash scripts/demo.sh

# The win32 build comes first: the host build's CTest runs its suites under Wine.
# The package too: one test installs it into a fresh Debian root.
test: setup win32 host fuzz package
	ctest --test-dir build/host --output-on-failure -j $(JOBS)
	ctest --test-dir build/fuzz --output-on-failure -j $(JOBS) -L fuzz

# The package holds the win32 module (/usr/share/voksfx/voksfx.exe): the win32
# build of the module comes first, then the release programs and their man pages.
# The zip for vendors on Windows holds the win32 module and packer.
package: setup
	cmake --preset win32 >/dev/null
	cmake --build build/win32 -j $(JOBS) --target voksfx vokpack
	cmake --preset host-release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	cmake --build build/host-release -j $(JOBS) --target vokpack voksfx-headless voksfx_man
	cd build/host-release && cpack -G DEB
	cmake --build build/host-release --target voksfx_windows_zip

clean:
	rm -rf build
