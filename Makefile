# make run    builds the optimised interpreter build/vorle and starts it
# make test   builds everything and runs every test
# make stress runs the Lisp-level cases on a GC-stress build under ASan and UBSan,
#             with every freed node poisoned (all but the deep-recursion cases, which
#             need the full stack sizes that the stress build does not have, and the
#             big-heap cases, whose millions of nodes a collection at every
#             allocation cannot get through)
# make bench  runs the benchmarks
# make install / make uninstall  put the interpreter, its manual page and its
#             library under $(DESTDIR)$(PREFIX) (PREFIX defaults to /usr/local)
#             and take exactly those files away again
BUILD ?= build
STRESS_BUILD ?= build-stress
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
BINDIR = $(DESTDIR)$(PREFIX)/bin
MAN1DIR = $(DESTDIR)$(PREFIX)/share/man/man1
LIBDIR = $(DESTDIR)$(PREFIX)/share/vorle
LIB_FILES = $(notdir $(wildcard lib/*.lsp))

.PHONY: all build run test stress bench clean install uninstall

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/vorle

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(STRESS_BUILD)/CMakeCache.txt:
	cmake -S . -B $(STRESS_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLE_GC_STRESS=ON -DVORLE_SANITIZE=ON

stress: $(STRESS_BUILD)/CMakeCache.txt
	cmake --build $(STRESS_BUILD) -j $(JOBS)
	cd $(STRESS_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) -E '^case/'
	cd $(STRESS_BUILD) && VORLE_GC_STRESS=$${VORLE_GC_STRESS:-1} VORLE_GC_POISON=1 VORLE_CASE_TIMEOUT=600 \
	  ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) -R '^case/' -E '^case/(eval/deep_recursion|store/big_heap)'

bench: build
	bench/run.sh $(BUILD)/vorle
	bench/image.sh $(BUILD)/vorle
	$(BUILD)/tests/gc_timing

# The interpreter finds its library in ../share/vorle beside its bin folder,
# so the tree works wherever DESTDIR or a later move puts it.
install: build
	install -d $(BINDIR) $(MAN1DIR) $(LIBDIR)
	install -m 755 $(BUILD)/vorle $(BINDIR)/vorle
	install -m 644 doc/vorle.1 $(MAN1DIR)/vorle.1
	install -m 644 $(addprefix lib/,$(LIB_FILES)) $(LIBDIR)

# Removes the files install put in place and the library folder once it is
# empty; the shared folders (bin, man1) stay.
uninstall:
	rm -f $(BINDIR)/vorle $(MAN1DIR)/vorle.1 $(addprefix $(LIBDIR)/,$(LIB_FILES))
	if [ -d $(LIBDIR) ]; then rmdir $(LIBDIR) 2>/dev/null || echo "$(LIBDIR) holds other files; left in place"; fi

clean:
	rm -rf $(BUILD) $(STRESS_BUILD)
