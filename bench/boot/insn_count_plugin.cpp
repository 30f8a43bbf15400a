// QEMU TCG plugin for the boot benchmark: counts the guest instructions
// executed per translation block and writes, at exit, one line per block
// start address: "<address> <instructions>" (hexadecimal address, decimal
// count, blocks retranslated at the same address summed). The benchmark maps
// the addresses to the boot image's symbols.
//
// With marks (mark=<hex address>, up to four, in the order they are reached)
// the run is cut into phases: phase 0 until a block at the first mark runs
// for the first time, phase 1 until the second mark's first run, and so on.
// Each line then also carries the block's instructions per phase:
// "<address> <instructions> <phase 0> <phase 1> ...".
//
// Usage: -plugin FILE.so,out=<file>[,mark=<hex>...] -d plugin
//
// The QEMU here ships no plugin header; the few entry points used are
// declared below as this QEMU (plugin API version 1) exports them.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>

extern "C" {
typedef uint64_t qemu_plugin_id_t;
struct qemu_info_t;
struct qemu_plugin_tb;

enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS = 0 };

typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void* userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb* tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void* userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb* tb);

__attribute__((visibility("default"))) extern const int qemu_plugin_version;
__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info,
                                                               int argc, char** argv);
}

const int qemu_plugin_version = 1;

namespace {

constexpr unsigned MAX_MARKS = 4;

// One record per translated block; never freed (the run is short).
struct block_record {
  uint64_t address;
  uint64_t instructions;
  uint64_t executions;
  uint64_t phase_executions[MAX_MARKS + 1];
};

uint64_t marks[MAX_MARKS];
unsigned mark_count = 0;
unsigned phase = 0;  // marks reached so far (one CPU: no lock needed)

std::mutex records_lock;
std::map<uint64_t, block_record*>* records;  // by address; retranslations chain below
std::multimap<uint64_t, block_record*>* all_records;
char out_path[4096];
bool written = false;

void on_exec(unsigned int, void* userdata) {
  auto* r = static_cast<block_record*>(userdata);
  if (phase < mark_count && r->address == marks[phase]) ++phase;
  ++r->executions;
  ++r->phase_executions[phase];
}

void on_translate(qemu_plugin_id_t, struct qemu_plugin_tb* tb) {
  auto* r = new block_record{qemu_plugin_tb_vaddr(tb), qemu_plugin_tb_n_insns(tb), 0, {}};
  {
    std::lock_guard<std::mutex> guard(records_lock);
    all_records->emplace(r->address, r);
  }
  qemu_plugin_register_vcpu_tb_exec_cb(tb, on_exec, QEMU_PLUGIN_CB_NO_REGS, r);
}

void write_counts() {
  if (all_records == nullptr || written) return;
  written = true;
  struct counts {
    uint64_t total;
    uint64_t phases[MAX_MARKS + 1];
  };
  std::map<uint64_t, counts> totals;
  for (const auto& [address, r] : *all_records) {
    counts& c = totals[address];
    c.total += r->instructions * r->executions;
    for (unsigned i = 0; i <= mark_count; ++i) c.phases[i] += r->instructions * r->phase_executions[i];
  }
  FILE* f = fopen(out_path, "w");
  if (f == nullptr) return;
  for (const auto& [address, c] : totals) {
    if (c.total == 0) continue;
    fprintf(f, "%llx %llu", static_cast<unsigned long long>(address), static_cast<unsigned long long>(c.total));
    if (mark_count != 0)
      for (unsigned i = 0; i <= mark_count; ++i) fprintf(f, " %llu", static_cast<unsigned long long>(c.phases[i]));
    fprintf(f, "\n");
  }
  fclose(f);
}

// QEMU runs the plugins' exit callbacks only on an orderly shutdown; a
// guest that ends the run through semihosting calls exit() directly, which
// runs this library's destructors.
void on_exit(qemu_plugin_id_t, void*) { write_counts(); }
__attribute__((destructor)) void write_counts_at_process_exit() { write_counts(); }

}  // namespace

int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t*, int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    if (strncmp(argv[i], "out=", 4) == 0) {
      snprintf(out_path, sizeof out_path, "%s", argv[i] + 4);
    } else if (strncmp(argv[i], "mark=", 5) == 0) {
      if (mark_count == MAX_MARKS) {
        fprintf(stderr, "insn_count_plugin: at most %u marks\n", MAX_MARKS);
        return -1;
      }
      marks[mark_count++] = strtoull(argv[i] + 5, nullptr, 16);
    }
  if (out_path[0] == 0) {
    fprintf(stderr, "insn_count_plugin: give out=<file>\n");
    return -1;
  }
  all_records = new std::multimap<uint64_t, block_record*>;
  (void)records;
  qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
  qemu_plugin_register_atexit_cb(id, on_exit, nullptr);
  return 0;
}
