/* The floor of logging on: a plain C loop over one packet file that does the
 * work counting cannot leave out, so that the meter's cost of logging on can
 * be set against the least that work costs on this machine, measured alone.
 *
 *     count_floor walk FILE
 *     count_floor digest FILE
 *     count_floor count FILE ROUTES OWN ROOM
 *
 * walk    follows the chain of headers from offset 0, reading the file in
 *         2 MiB pieces (a header that crosses a piece's end is read again
 *         from its own offset): the least a walk with logging off reads.
 * digest  the walk, and the digest the meter keeps of what it counts (the
 *         counted-files state holds it): every header's ten fields in three
 *         words, every post's destination list and type-26 name bytes, eight
 *         bytes a word, each piece with its length. It is one chain of
 *         multiplies, so it is as slow as its latency.
 * count   the digest, and the counts: every destination of a post's list is
 *         looked up in ROUTES; the own system OWN makes the post local, a
 *         neighbour is charged with local traffic, any other known system
 *         through its hop once per post while fewer than ROOM hops are
 *         remembered; a post without a list to OWN is charged to OWN; each
 *         post is added to a sub-type tally (an open-addressed table keyed
 *         on the minor type, or the type-26 name bytes). The charges go into
 *         an array of 65,536 sums with their first-seen order, as a tally
 *         must keep it.
 *
 * ROUTES is 65,536 little-endian 32-bit words, one per system number: 0 for
 * a system not known, else bit 16 set, bit 17 for a neighbour, and the hop
 * (for a neighbour the system itself) in the low 16 bits. The benchmark
 * writes it from the same data it writes the host's directory from.
 *
 * The choices of a destination are written as selections, not branches (a
 * random list decides them afresh at nearly every destination); the same
 * loop written with branches measured the same here within the noise. It
 * prints its totals, so that nothing it reads can be left unread.
 */
#define _XOPEN_SOURCE 700
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define PIECE (2u << 20)
#define HEADER 24

static uint8_t piece[PIECE];
static uint32_t routes[65536];
static uint16_t marks[65536];

struct charge {
  uint32_t local_posts, local_bytes, thru_posts, thru_bytes;
};
static struct charge charges[65536];
static int32_t first_seen[65536]; /* the order a system was first charged in, -1 for none */
static int32_t charged_count;

#define SUB_SLOTS 4096u
static uint64_t sub_keys[SUB_SLOTS];
static uint32_t sub_counts[SUB_SLOTS];

static uint64_t digest = 0x9E3779B97F4A7C15ull;

static inline void mix(uint64_t w) {
  digest ^= w;
  digest = (digest << 29) | (digest >> 35);
  digest *= 0x9E3779B97F4A7C15ull;
  digest ^= digest >> 32;
}

static inline void mix_bytes(const uint8_t* p, size_t n) {
  size_t left = n;
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    mix(w);
  }
  uint64_t tail = 0;
  for (size_t k = 0; k < left; ++k) tail |= (uint64_t)p[k] << (8 * k);
  mix(tail ^ ((uint64_t)(n & 0xFF) << 56));
}

static inline uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
static inline uint32_t u32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static inline void charge(uint16_t system, uint32_t local, uint32_t through, uint32_t length) {
  if (first_seen[system] < 0 && (local | through)) first_seen[system] = charged_count++;
  charges[system].local_posts += local;
  charges[system].local_bytes += local * length;
  charges[system].thru_posts += through;
  charges[system].thru_bytes += through * length;
}

static inline void tally_sub_type(uint64_t key) {
  uint32_t at = (uint32_t)((key * 0x9E3779B97F4A7C15ull) >> 52) & (SUB_SLOTS - 1);
  while (sub_keys[at] != 0 && sub_keys[at] != key) at = (at + 1) & (SUB_SLOTS - 1);
  sub_keys[at] = key;
  sub_counts[at]++;
}

static int fail(const char* what, const char* path) {
  fprintf(stderr, "count_floor: %s: %s\n", path, what);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: count_floor walk|digest|count FILE [ROUTES OWN ROOM]", "-");
  const int digesting = strcmp(argv[1], "walk") != 0;
  const int counting = strcmp(argv[1], "count") == 0;
  if (counting && argc != 6) return fail("count takes FILE ROUTES OWN ROOM", argv[2]);
  uint16_t own = 0;
  uint32_t room = 0;
  if (counting) {
    FILE* r = fopen(argv[3], "rb");
    if (!r) return fail("cannot be opened", argv[3]);
    uint8_t word[4];
    for (size_t s = 0; s < 65536; ++s) {
      if (fread(word, 1, 4, r) != 4) return fail("is not 65,536 words", argv[3]);
      routes[s] = u32(word);
    }
    fclose(r);
    own = (uint16_t)atoi(argv[4]);
    room = (uint32_t)atoi(argv[5]);
    memset(first_seen, -1, sizeof first_seen);
  }
  int fd = open(argv[2], O_RDONLY);
  if (fd < 0) return fail("cannot be opened", argv[2]);
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0) return fail("cannot be read", argv[2]);

  uint64_t at = 0, base = 0, held = 0, packets = 0, posts = 0;
  uint16_t stamp = 0;
  while (at + HEADER <= (uint64_t)size) {
    if (at + HEADER > base + held) {
      ssize_t got = pread(fd, piece, PIECE, (off_t)at);
      if (got < HEADER) return fail("cannot be read", argv[2]);
      base = at;
      held = (uint64_t)got;
    }
    const uint8_t* h = piece + (at - base);
    const uint16_t main_type = u16(h + 8), minor = u16(h + 10), list = u16(h + 12);
    const uint32_t length = u32(h + 18);
    ++packets;
    if (digesting) {
      mix((uint64_t)u16(h) | (uint64_t)u16(h + 2) << 16 | (uint64_t)u16(h + 4) << 32 | (uint64_t)u16(h + 6) << 48);
      mix((uint64_t)main_type | (uint64_t)minor << 16 | (uint64_t)list << 32 | (uint64_t)u16(h + 14) << 48);
      mix((uint64_t)u16(h + 16) | (uint64_t)length << 16 | (uint64_t)u16(h + 22) << 48);
    }
    const int post = main_type == 3 || main_type == 5 || main_type == 26;
    if (digesting && post) {
      ++posts;
      const uint64_t want = HEADER + 2ull * list + (main_type == 26 ? 7 : 0);
      if (at + want > (uint64_t)size) break;
      if (at + want > base + held) {
        ssize_t got = pread(fd, piece, PIECE, (off_t)at);
        if (got < 0 || (uint64_t)got < want) return fail("cannot be read", argv[2]);
        base = at;
        held = (uint64_t)got;
        h = piece;
      }
      const uint8_t* l = h + HEADER;
      if (list) mix_bytes(l, 2u * list);
      uint64_t key = (uint64_t)main_type << 16 | minor;
      if (main_type == 26) {
        key = 0;
        memcpy(&key, l + 2u * list, 7);
        mix_bytes(l + 2u * list, 7);
      }
      if (counting) {
        if (list) {
          if (++stamp == 0) {
            memset(marks, 0, sizeof marks);
            stamp = 1;
          }
          uint32_t remembered = 0, local = 0;
          for (uint32_t i = 0; i < list; ++i) {
            const uint16_t system = u16(l + 2 * i);
            const uint32_t route = routes[system];
            const uint32_t is_own = system == own;
            local |= is_own;
            const uint32_t known = (route != 0) & !is_own;
            const uint32_t neighbour = (route >> 17) & 1;
            const uint16_t charged = (uint16_t)route;
            const uint32_t once = known & (neighbour | (marks[charged] != stamp));
            const uint32_t remember = once & !neighbour & (remembered < room);
            marks[charged] = remember ? stamp : marks[charged];
            remembered += remember;
            charge(charged, once & neighbour, once & !neighbour, length);
          }
          if (local) charge(own, 1, 0, length);
        } else if (u16(h) == own) {
          charge(own, 1, 0, length);
        }
        tally_sub_type(key);
      }
    }
    at += HEADER + 2ull * list + length;
  }
  close(fd);

  uint64_t local_posts = 0, thru_bytes = 0, sub_posts = 0;
  for (size_t s = 0; s < 65536; ++s) {
    local_posts += charges[s].local_posts;
    thru_bytes += charges[s].thru_bytes;
  }
  for (size_t k = 0; k < SUB_SLOTS; ++k) sub_posts += sub_counts[k];
  printf("%llu packets %llu posts digest %016llx systems %d local posts %llu through bytes %llu sub-type posts %llu\n",
         (unsigned long long)packets, (unsigned long long)posts, (unsigned long long)digest, charged_count,
         (unsigned long long)local_posts, (unsigned long long)thru_bytes, (unsigned long long)sub_posts);
  return 0;
}
