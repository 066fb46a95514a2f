# Two entry points for a fresh machine: `make run` installs and builds only what a run needs
# (the program, the Python package tools/tavenor-plot launches), then runs the example;
# `make test` installs and builds everything (tests, benchmarks, tavenor-mpi) and runs the suite.
BUILD ?= build
# At most 4 compile and test jobs (fewer on a smaller machine), so a shared node's other users
# keep their cores: `make JOBS=16` on a machine of one's own.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 1); [ "$$n" -gt 4 ] && n=4; echo $$n)
# WERROR=ON turns compiler warnings into errors in every build below (CI sets it; users need not).
WERROR ?= OFF
CMAKE_FLAGS = -DTAVENOR_WERROR=$(WERROR)
# What each entry point builds in BUILD: switching between them reconfigures, the library
# built once serves both.
RUN_FLAGS = -DTAVENOR_BUILD_TESTS=OFF -DTAVENOR_BUILD_BENCH=OFF -DTAVENOR_MPI=OFF
TEST_FLAGS = -DTAVENOR_BUILD_TESTS=ON -DTAVENOR_BUILD_BENCH=ON -DTAVENOR_MPI=AUTO

.PHONY: deps deps-run deps-docs build build-run test run docs clean

deps-run:
	./scripts/install-deps.sh run

deps-docs:
	./scripts/install-deps.sh docs

deps:
	./scripts/install-deps.sh test

build-run: deps-run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) $(RUN_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) $(TEST_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build-run
	./scripts/run-example.sh $(BUILD)/tavenor

# The manual as a site in $(BUILD)/docs/html (open index.html): Sphinx with warnings as errors,
# then every link between its pages and every anchor they name checked. Every page is built
# afresh (-E -a, a few seconds), so no page keeps the menu of an earlier build. The API pages read
# the Python package built in $(BUILD)/python (as make run builds it) and the R help pages in
# r/man (rendered by R).
docs: deps-docs build-run
	TAVENOR_PYTHON_BUILD_DIR=$(abspath $(BUILD))/python sphinx-build -W --keep-going -q -E -a -b html \
	  -d $(BUILD)/docs/doctrees docs $(BUILD)/docs/html
	./scripts/check-docs-links.py $(BUILD)/docs/html README.md
	@echo "The manual: $(BUILD)/docs/html/index.html"

clean:
	rm -rf $(BUILD)

# The whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer. The end-to-end
# tests run the sanitized program too, so a fault in a child run fails its test. Known leaks
# inside the BLAS and OpenMP runtimes (not ours) are listed in tests/sanitizer/lsan.supp.
# -O1 with line tables only: the sanitizers' own advice, it compiles in about 60% of the time of
# -O2 -g, and the reports still name file and line.
SAN_BUILD ?= build-san
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0
.PHONY: test-sanitize
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
	  -DTAVENOR_SANITIZE=ON -DTAVENOR_BUILD_BENCH=OFF -DTAVENOR_MPI=OFF \
	  $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	$(SAN_ENV) ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)
	# The same files from the sanitized -O1 program as from the Release one of `make test`.
	if [ -x $(BUILD)/tavenor ]; then ./scripts/check-same-results.sh $(BUILD)/tavenor $(SAN_BUILD)/tavenor; fi

# The library, programs and C++ tests built with clang (in CLANG_BUILD) and the suite run, so
# code only one compiler accepts, or warns about, shows up. Needs clang's OpenMP (libomp). It
# also inflates with zlib (TAVENOR_ISAL=OFF), as a system without isa-l does, so the suite
# checks that fallback reads every compressed file as isa-l does. The
# benchmark programs and the Python package (whose tests exercise Python code, not the
# compiler) are left to the gcc build, which keeps CI's time within bounds.
CLANG_BUILD ?= build-clang
.PHONY: test-clang
test-clang: deps
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DTAVENOR_BUILD_BENCH=OFF \
	  -DTAVENOR_PYTHON=OFF -DTAVENOR_ISAL=OFF $(CMAKE_FLAGS)
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS)
	# The same files from clang's program as from gcc's of `make test`.
	if [ -x $(BUILD)/tavenor ]; then ./scripts/check-same-results.sh $(BUILD)/tavenor $(CLANG_BUILD)/tavenor; fi

# Fuzzes every reader with libFuzzer for FUZZ_SECONDS each (clang build in FUZZ_BUILD):
#   make fuzz FUZZ_SECONDS=60
# Seeds come from fuzz/corpus/<target>/ (never written to); inputs found along the way go to
# FUZZ_BUILD/corpus/<target>/ and crashing inputs to FUZZ_BUILD/crashes/. Fails when any
# target crashed, leaked, broke an invariant, ran out of memory or hung.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = network_file gene_list_file kernel_file importance_file command_line gene_set_file gzip_file npy_header network_formats gene_list_formats
FUZZ_FLAGS = -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=10 -max_len=16384 -print_final_stats=1
.PHONY: fuzz
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTAVENOR_FUZZ=ON -DTAVENOR_BUILD_TESTS=OFF -DTAVENOR_BUILD_BENCH=OFF -DTAVENOR_MPI=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) $(addprefix --target fuzz_,$(FUZZ_TARGETS))
	@failed=""; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/crashes; \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  $(SAN_ENV) $(FUZZ_BUILD)/fuzz_$$t $(FUZZ_FLAGS) -artifact_prefix=$(FUZZ_BUILD)/crashes/$$t- \
	    $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t || failed="$$failed $$t"; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz findings in:$$failed (see $(FUZZ_BUILD)/crashes/)"; exit 1; fi

# The container recipe (packaging/container/) tested without Docker: its steps run in chroots
# of a fresh Debian 12 minbase (mmdebstrap), the example in the image compared with this
# build's (scripts/test-container.sh; root and Debian's mirror needed, about 2 to 4 minutes).
.PHONY: test-container
test-container: build-run
	./scripts/install-deps.sh container
	./scripts/test-container.sh $(BUILD)/tavenor
