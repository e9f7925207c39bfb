# `make demo` runs the door on the bundled demo file area, `make test` installs what the
# tests need and runs every test, `make bench` runs the benchmarks (bench/run.sh) and prints
# their figures. `make install` lays the self-contained tree under PREFIX (and DESTDIR);
# `make deb` builds the Debian package into build/package/.
JOBS ?= $(shell nproc)
PREFIX ?= /opt/kestrova

.PHONY: build demo test bench fuzz clean install deb

build:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

demo:
	sh scripts/install-deps.sh demo
	$(MAKE) build
	sh scripts/demo.sh

test:
	sh scripts/install-deps.sh test
	$(MAKE) build
	ctest --preset default -j $(JOBS)

bench:
	sh scripts/install-deps.sh bench
	$(MAKE) build
	sh bench/run.sh build

install: build
	cmake --install build --component tree --prefix $(PREFIX)

deb:
	sh scripts/install-deps.sh deb
	$(MAKE) build
	cpack -G DEB --config build/CPackConfig.cmake -B build/package

fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build build-asan build-werror build-fuzz demo
