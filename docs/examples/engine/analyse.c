/* The analysis engine called from C: analyses the EDF recordings of one
 * patient, oldest first (the newest is the current ECG, the one before it
 * the ECG it is compared with), and prints the result document.
 *
 *   analyse WORKDIR EDF...
 *
 * WORKDIR is the request's working folder: it must hold the reference
 * tables in WORKDIR/us, and the engine writes its result there as
 * result.json. Exit code 0 for a result document, 1 when the engine
 * answered with a failure text or wrote nothing, 2 for a wrong command
 * line or a file that cannot be read.
 *
 * Build against the library (see docs/engine.md):
 *   cc -std=c11 -Wall -Wextra -o analyse analyse.c -L LIBDIR -lEcgEngine -Wl,-rpath,LIBDIR
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The engine's export: the first two arguments are not read; the request's
 * byte count is the 32-bit little-endian number in the four bytes before
 * its first byte. Returns 0 when result.json was written into the folder
 * the request names in "CurrentDir", 1 when the request named no existing
 * folder (the failure text went to result.json of the current folder), -1
 * when nothing could be written. */
int32_t ProcessListECGMS(int32_t unused1, int32_t unused2, const uint8_t* request);

/* A growing text. */
struct text {
  char* bytes;
  size_t size, room;
};

static void add_bytes(struct text* t, const char* bytes, size_t n) {
  if (t->size + n + 1 > t->room) {
    size_t room = t->room ? t->room : 4096;
    while (t->size + n + 1 > room) room *= 2;
    char* grown = realloc(t->bytes, room);
    if (!grown) {
      fputs("analyse: out of memory\n", stderr);
      exit(2);
    }
    t->bytes = grown;
    t->room = room;
  }
  memcpy(t->bytes + t->size, bytes, n);
  t->size += n;
  t->bytes[t->size] = '\0';
}

static void add(struct text* t, const char* s) { add_bytes(t, s, strlen(s)); }

/* A JSON string of the text: quotes, backslashes and control characters
 * escaped. */
static void add_json_string(struct text* t, const char* s, size_t n) {
  add(t, "\"");
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = (unsigned char)s[i];
    if (c == '"' || c == '\\') {
      const char escaped[2] = {'\\', (char)c};
      add_bytes(t, escaped, 2);
    } else if (c < 0x20) {
      char escaped[7];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      add(t, escaped);
    } else {
      add_bytes(t, (const char*)&s[i], 1);
    }
  }
  add(t, "\"");
}

/* "key": "value" after an opening brace or a comma. */
static void add_member(struct text* t, const char* key, const char* value, size_t n) {
  if (t->size > 1) add(t, ", ");
  add_json_string(t, key, strlen(key));
  add(t, ": ");
  add_json_string(t, value, n);
}

static void add_base64(struct text* t, const unsigned char* data, size_t n) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < n; i += 3) {
    const unsigned long group = (unsigned long)data[i] << 16 | (i + 1 < n ? (unsigned long)data[i + 1] << 8 : 0) |
                                (i + 2 < n ? (unsigned long)data[i + 2] : 0);
    const char out[4] = {alphabet[group >> 18 & 63], alphabet[group >> 12 & 63],
                         i + 1 < n ? alphabet[group >> 6 & 63] : '=', i + 2 < n ? alphabet[group & 63] : '='};
    add_bytes(t, out, 4);
  }
}

/* The whole file; NULL when it cannot be read. */
static unsigned char* read_file(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  unsigned char* data = NULL;
  size_t n = 0, room = 0, got = 0;
  do {
    if (n == room) {
      room = room ? room * 2 : 65536;
      unsigned char* grown = realloc(data, room);
      if (!grown) {
        free(data);
        fclose(f);
        return NULL;
      }
      data = grown;
    }
    got = fread(data + n, 1, room - n, f);
    n += got;
  } while (got > 0);
  const int failed = ferror(f);
  fclose(f);
  if (failed) {
    free(data);
    return NULL;
  }
  *size = n;
  return data;
}

/* The recording's start as "dd.mm.yyyy hh:nn:ss" from the EDF header
 * (start date "dd.mm.yy" at byte 168, start time "hh.mm.ss" at byte 176;
 * years 85..99 are 1985..1999). */
static int edf_start(const unsigned char* edf, size_t size, char out[20]) {
  if (size < 256) return 0;
  const char *date = (const char*)edf + 168, *time = (const char*)edf + 176;
  const int yy = (date[6] - '0') * 10 + (date[7] - '0');
  snprintf(out, 20, "%.2s.%.2s.%d %.2s:%.2s:%.2s", date, date + 3, yy >= 85 ? 1900 + yy : 2000 + yy, time, time + 3,
           time + 6);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: analyse WORKDIR EDF...\n", stderr);
    return 2;
  }
  const char* workdir = argv[1];

  /* The list request; each item is an ECG object written as a JSON text
   * of its own and put into the request as a string. */
  struct text request = {0};
  add(&request, "{");
  add_member(&request, "CurrentDir", workdir, strlen(workdir));
  char count[16];
  snprintf(count, sizeof count, "%d", argc - 2);
  add_member(&request, "ItemsCount", count, strlen(count));
  for (int k = 2; k < argc; ++k) {
    size_t size = 0;
    unsigned char* edf = read_file(argv[k], &size);
    char start[20];
    if (!edf || !edf_start(edf, size, start)) {
      fprintf(stderr, "analyse: %s is no EDF recording that can be read\n", argv[k]);
      return 2;
    }
    char id[16];
    snprintf(id, sizeof id, "%d", k - 1);
    struct text item = {0};
    add(&item, "{");
    add_member(&item, "Id", id, strlen(id));
    add_member(&item, "InputDateTime", start, strlen(start));
    add_member(&item, "Description", "ЭКГ в 12-ти отведениях", strlen("ЭКГ в 12-ти отведениях"));
    add_member(&item, "PrintFrom", "1", 1);
    add_member(&item, "Type", "12", 2);
    add_member(&item, "ivr", "0", 1);
    add(&item, ", \"Data\": \"");
    add_base64(&item, edf, size);
    add(&item, "\"}");
    free(edf);
    char key[16];
    snprintf(key, sizeof key, "Item%d", k - 2);
    add_member(&request, key, item.bytes, item.size);
    free(item.bytes);
  }
  add(&request, "}");

  /* The four bytes before the request hold its byte count. */
  unsigned char* frame = malloc(request.size + 4);
  if (!frame) return 2;
  const uint32_t n = (uint32_t)request.size;
  const unsigned char length[4] = {n & 0xff, n >> 8 & 0xff, n >> 16 & 0xff, n >> 24 & 0xff};
  memcpy(frame, length, 4);
  memcpy(frame + 4, request.bytes, request.size);
  free(request.bytes);

  const int32_t rc = ProcessListECGMS(0, 0, frame + 4);
  free(frame);
  if (rc != 0) {
    fprintf(stderr, "analyse: the engine answered %d (no result in %s)\n", (int)rc, workdir);
    return 1;
  }

  struct text path = {0};
  add(&path, workdir);
  add(&path, "/result.json");
  size_t size = 0;
  unsigned char* result = read_file(path.bytes, &size);
  free(path.bytes);
  if (!result) {
    fprintf(stderr, "analyse: the engine wrote no result.json in %s\n", workdir);
    return 1;
  }
  fwrite(result, 1, size, stdout);
  putchar('\n');
  /* A failure is a text, not a document: "ERROR Processing List ECG", ... */
  const int failed = size == 0 || result[0] != '{';
  free(result);
  return failed ? 1 : 0;
}
