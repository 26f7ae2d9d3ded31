/* The floor of the viewer's page and export: a plain C loop that reads the
 * traffic tables named on its command line (SUB... of 11-byte records, CON...
 * of 18-byte records, as the meter writes them) and adds every record up by
 * its key: the systems in an array of 65,536 sums, the sub-types in a small
 * open-addressed table on their 8 name bytes. It prints the sums' totals and
 * the count of keys, so that nothing it reads can be left unread.
 *
 *     sum_records [--print] FILE...
 *
 * With --print it also writes every record as one line of decimal fields
 * (file, key, figures), the least an export does with each record.
 *
 * It reads tables only: the text reports (.LOG) need the viewer's line
 * grammar, and the benchmark's hosts keep every period in its table. A file
 * named otherwise is an error, as is one it cannot read.
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct sys_sum {
  uint64_t local_posts, local_bytes, thru_posts, thru_bytes;
};

#define SUB_SLOTS (1u << 18) /* a power of two, well above the benchmark's keys */

static struct sys_sum systems[65536];
static uint64_t sub_names[SUB_SLOTS]; /* 0: free (a name is never all zero) */
static uint64_t sub_counts[SUB_SLOTS];
static size_t sub_keys;
static uint64_t sub_posts;

static uint32_t u16(const unsigned char* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t u32(const unsigned char* p) { return u16(p) | u16(p + 2) << 16; }

static void add_sub(uint64_t name, uint32_t count) {
  size_t at = (size_t)((name * 0x9E3779B97F4A7C15u) >> 32) & (SUB_SLOTS - 1);
  while (sub_names[at] != 0 && sub_names[at] != name) at = (at + 1) & (SUB_SLOTS - 1);
  if (sub_names[at] == 0) {
    sub_names[at] = name;
    ++sub_keys;
  }
  sub_counts[at] += count;
  sub_posts += count;
}

/* A small decimal writer: printf per field would be the loop's cost. */
static char out[1 << 16];
static size_t used;
static void put(const char* s, size_t n) {
  if (used + n > sizeof out) {
    fwrite(out, 1, used, stdout);
    used = 0;
  }
  memcpy(out + used, s, n);
  used += n;
}
static void put_u(uint64_t v, char end) {
  char b[24];
  size_t n = sizeof b;
  b[--n] = end;
  do b[--n] = (char)('0' + v % 10); while (v /= 10);
  put(b + n, sizeof b - n);
}

int main(int argc, char** argv) {
  int print = argc > 1 && strcmp(argv[1], "--print") == 0;
  size_t cap = 1 << 20;
  unsigned char* buf = malloc(cap);
  uint64_t records = 0;
  for (int i = 1 + print; i < argc; ++i) {
    const char* path = argv[i];
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    int sub = strncmp(base, "SUB", 3) == 0;
    if ((!sub && strncmp(base, "CON", 3) != 0) || strlen(base) != 12 || strcmp(base + 8, ".DAT") != 0) {
      fprintf(stderr, "sum_records: %s: not a traffic table\n", path);
      return 2;
    }
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
      perror(path);
      return 1;
    }
    size_t size = 0;
    for (;;) {
      if (size == cap) buf = realloc(buf, cap *= 2);
      ssize_t n = read(fd, buf + size, cap - size);
      if (n < 0) {
        perror(path);
        return 1;
      }
      if (n == 0) break;
      size += (size_t)n;
    }
    close(fd);
    size_t width = sub ? 11 : 18;
    for (size_t at = 0; at + width <= size; at += width) {
      const unsigned char* r = buf + at;
      if (sub) {
        uint64_t name;
        memcpy(&name, r, 8);
        add_sub(name, u16(r + 9));
        if (print) {
          put(base, 8);
          put(",", 1);
          size_t n = 0;
          while (n < 8 && r[n]) ++n;
          put((const char*)r, n);
          put(",", 1);
          put_u(r[8], ',');
          put_u(u16(r + 9), '\n');
        }
      } else {
        struct sys_sum* s = &systems[u16(r)];
        s->local_posts += u32(r + 2);
        s->local_bytes += u32(r + 6);
        s->thru_posts += u32(r + 10);
        s->thru_bytes += u32(r + 14);
        if (print) {
          put(base, 8);
          put(",", 1);
          put_u(u16(r), ',');
          put_u(u32(r + 2), ',');
          put_u(u32(r + 6), ',');
          put_u(u32(r + 10), ',');
          put_u(u32(r + 14), '\n');
        }
      }
      ++records;
    }
  }
  fwrite(out, 1, used, stdout);
  uint64_t posts = 0, bytes = 0;
  size_t system_keys = 0;
  for (size_t s = 0; s < 65536; ++s) {
    posts += systems[s].local_posts + systems[s].thru_posts;
    bytes += systems[s].local_bytes + systems[s].thru_bytes;
    system_keys += systems[s].local_posts + systems[s].thru_posts + systems[s].local_bytes + systems[s].thru_bytes != 0;
  }
  printf("%llu records: %zu systems, %llu posts, %llu bytes; %zu sub-types, %llu posts\n",
         (unsigned long long)records, system_keys, (unsigned long long)posts, (unsigned long long)bytes, sub_keys,
         (unsigned long long)sub_posts);
  free(buf);
  return 0;
}
