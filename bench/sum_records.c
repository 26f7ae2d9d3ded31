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
 *     sum_records --csv NETWORK YYYY-MM-DD FILE...
 *
 * With --csv it writes, instead, the lines of tarvelin-stats export for the
 * tables in the order given, as of that date: the header, every record's
 * line with its figures, a system table's totals line; the floor of the
 * export's own bytes (row exportf). A month that the files' days fall in
 * is pending, as the viewer has it. It writes each table's own records, so
 * where the viewer sums days into their month it writes the month's table
 * alone: the same lines, digits of other figures.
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

/* --csv writes straight into `out` through a pointer, a line at a time: a
 * line of export's takes well under a kilobyte. Figures go two digits at a
 * time, as a tuned formatter writes them. */
static char* room(char* o) {
  if (o + 1024 > out + sizeof out) {
    fwrite(out, 1, (size_t)(o - out), stdout);
    o = out;
  }
  return o;
}
static char* w_text(char* o, const char* s, size_t n) {
  memcpy(o, s, n);
  return o + n;
}
#define W_LITERAL(o, s) w_text(o, s, sizeof s - 1)
static const char pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
static char* w_u(char* o, uint64_t v, char end) {
  char b[24];
  char* p = b + sizeof b;
  *--p = end;
  while (v >= 100) {
    p -= 2;
    memcpy(p, pairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    p -= 2;
    memcpy(p, pairs + 2 * v, 2);
  } else {
    *--p = (char)('0' + v);
  }
  size_t n = (size_t)(b + sizeof b - p);
  memcpy(o, p, n);
  return o + n;
}
static uint64_t kbytes(uint64_t bytes) { return (bytes + 1023) / 1024; }

/* The figures of a system line or a totals line, as export writes them. */
static char* w_figures(char* o, uint64_t local_posts, uint64_t local_bytes, uint64_t thru_posts, uint64_t thru_bytes) {
  o = w_u(o, local_posts + thru_posts, ',');
  o = w_u(o, local_posts, ',');
  o = w_u(o, kbytes(local_bytes), ',');
  o = w_u(o, thru_posts, ',');
  o = w_u(o, kbytes(thru_bytes), ',');
  o = w_u(o, local_posts + thru_posts, ',');
  o = w_u(o, kbytes(local_bytes + thru_bytes), ',');
  o = w_u(o, local_bytes, ',');
  o = w_u(o, thru_bytes, ',');
  return w_u(o, local_bytes + thru_bytes, ',');
}

static int digits2(const char* s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

/* --csv: the lead of a table's lines (network, period, scope) and whether
 * it is pending, from its name as of the date year-month-day. */
static const char* csv_network;
static int csv_year, csv_month, csv_day;
static unsigned char pending_months[100][13]; /* [year % 100][month]: a day of it is a table */

static void csv_lead(const char* base, char* lead, size_t size, const char** pending) {
  int month = digits2(base + 4), second = digits2(base + 6);
  if (base[3] == 'D' || base[3] == 'd') {
    int year = month > csv_month || (month == csv_month && second > csv_day) ? csv_year - 1 : csv_year;
    snprintf(lead, size, "%s,%04d-%02d-%02d,day,", csv_network, year, month, second);
    *pending = "yes";
  } else {
    int year = csv_year / 100 * 100 + second;
    if (year > csv_year) year -= 100;
    snprintf(lead, size, "%s,%04d-%02d,month,", csv_network, year, month);
    *pending = pending_months[year % 100][month] ? "yes" : "no";
  }
}

int main(int argc, char** argv) {
  int print = argc > 1 && strcmp(argv[1], "--print") == 0;
  int csv = argc > 3 && strcmp(argv[1], "--csv") == 0;
  int first = 1 + print;
  if (csv) {
    csv_network = argv[2];
    if (sscanf(argv[3], "%d-%d-%d", &csv_year, &csv_month, &csv_day) != 3) {
      fprintf(stderr, "sum_records: --csv wants NETWORK YYYY-MM-DD\n");
      return 2;
    }
    first = 4;
    for (int i = first; i < argc; ++i) {
      const char* base = strrchr(argv[i], '/');
      base = base ? base + 1 : argv[i];
      if (strlen(base) == 12 && (base[3] == 'D' || base[3] == 'd')) {
        int month = digits2(base + 4), day = digits2(base + 6);
        int year = month > csv_month || (month == csv_month && day > csv_day) ? csv_year - 1 : csv_year;
        if (month >= 1 && month <= 12) pending_months[year % 100][month] = 1;
      }
    }
    used = (size_t)(W_LITERAL(out, "network,period,scope,kind,key,dest,posts,local_posts,local_kbytes,thru_posts,"
                                    "thru_kbytes,total_posts,total_kbytes,local_bytes,thru_bytes,total_bytes,pending,"
                                    "name\r\n") - out);
  }
  static const char* dest_text[4] = {"", "Local", "Thru", "Both"};
  size_t cap = 1 << 20;
  unsigned char* buf = malloc(cap);
  uint64_t records = 0;
  for (int i = first; i < argc; ++i) {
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
    char lead[64];
    size_t lead_size = 0, pending_size = 0;
    const char* pending = "";
    uint64_t totals[4] = {0, 0, 0, 0};
    char* o = out + used;
    if (csv) {
      csv_lead(base, lead, sizeof lead, &pending);
      lead_size = strlen(lead);
      pending_size = strlen(pending);
    }
    size_t width = sub ? 11 : 18;
    for (size_t at = 0; at + width <= size; at += width) {
      const unsigned char* r = buf + at;
      if (sub) {
        uint64_t name;
        memcpy(&name, r, 8);
        add_sub(name, u16(r + 9));
        if (csv) {
          size_t n = 0;
          while (n < 7 && r[n]) ++n;
          const char* dest = dest_text[r[8] <= 3 ? r[8] : 0];
          o = room(o);
          o = w_text(o, lead, lead_size);
          o = W_LITERAL(o, "subtype,");
          o = w_text(o, (const char*)r, n);
          *o++ = ',';
          o = w_text(o, dest, strlen(dest));
          *o++ = ',';
          o = w_u(o, u16(r + 9), ',');
          o = W_LITERAL(o, ",,,,,,,,,");
          o = w_text(o, pending, pending_size);
          o = W_LITERAL(o, ",\r\n");
        }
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
        if (csv) {
          totals[0] += u32(r + 2);
          totals[1] += u32(r + 6);
          totals[2] += u32(r + 10);
          totals[3] += u32(r + 14);
          o = room(o);
          o = w_text(o, lead, lead_size);
          o = W_LITERAL(o, "system,");
          o = w_u(o, u16(r), ',');
          *o++ = ',';
          o = w_figures(o, u32(r + 2), u32(r + 6), u32(r + 10), u32(r + 14));
          o = w_text(o, pending, pending_size);
          o = W_LITERAL(o, ",\r\n");
        }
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
    if (csv && !sub) {
      o = room(o);
      o = w_text(o, lead, lead_size);
      o = W_LITERAL(o, "totals,,,");
      o = w_figures(o, totals[0], totals[1], totals[2], totals[3]);
      o = w_text(o, pending, pending_size);
      o = W_LITERAL(o, ",\r\n");
    }
    if (csv) used = (size_t)(o - out);
  }
  fwrite(out, 1, used, stdout);
  if (csv) return 0;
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
