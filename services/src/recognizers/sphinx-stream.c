/*
 * One speech stream through pocketsphinx. Reads framed commands on stdin and writes one JSON
 * line per event on stdout:
 *   'S' len=0          start an utterance
 *   'A' len=n bytes    16 kHz mono s16le audio of the current utterance
 *   'E' len=0          end the utterance: {"type":"final","utterance":n,"text":"…"}
 * While audio arrives, a changed hypothesis is written at most every 100 ms of audio:
 *   {"type":"partial","utterance":n,"text":"…"}
 * Frame header: the command byte, then the payload length as 4 bytes little-endian.
 * Usage: sphinx-stream <model folder>   (holds en-us/, en-us.lm.bin, cmudict-en-us.dict)
 */
#include <pocketsphinx.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_PAYLOAD (1 << 20)
#define PARTIAL_EVERY_SAMPLES 1600 /* 100 ms */

static int read_full(void* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = read(0, (char*)buf + done, len - done);
    if (n <= 0) return 0;
    done += (size_t)n;
  }
  return 1;
}

/* The hypothesis holds lower-case words and apostrophes; quotes and controls are escaped anyway. */
static void emit(const char* type, unsigned utterance, const char* text) {
  printf("{\"type\":\"%s\",\"utterance\":%u,\"text\":\"", type, utterance);
  for (const char* c = text ? text : ""; *c; c++) {
    if (*c == '"' || *c == '\\')
      printf("\\%c", *c);
    else if ((unsigned char)*c < 0x20)
      printf("\\u%04x", *c);
    else
      putchar(*c);
  }
  printf("\"}\n");
  fflush(stdout);
}

int main(int argc, char** argv) {
  const char* model = argc > 1 ? argv[1] : "/usr/share/pocketsphinx/model/en-us";
  char hmm[1024], lm[1024], dict[1024];
  snprintf(hmm, sizeof hmm, "%s/en-us", model);
  snprintf(lm, sizeof lm, "%s/en-us.lm.bin", model);
  snprintf(dict, sizeof dict, "%s/cmudict-en-us.dict", model);

  /* Low latency: the forward pass only, no second pass or lattice search at the end. */
  cmd_ln_t* config =
      cmd_ln_init(NULL, ps_args(), TRUE, "-hmm", hmm, "-lm", lm, "-dict", dict, "-fwdflat", "no",
                  "-bestpath", "no", "-samprate", "16000", "-logfn", "/dev/null", NULL);
  ps_decoder_t* ps = config ? ps_init(config) : NULL;
  if (!ps) {
    fprintf(stderr, "sphinx-stream: cannot load the model in %s\n", model);
    return 1;
  }
  printf("{\"type\":\"ready\"}\n");
  fflush(stdout);

  unsigned char head[5];
  int16_t* audio = malloc(MAX_PAYLOAD);
  unsigned utterance = 0;
  int in_utterance = 0;
  long since_partial = 0;
  char last[4096] = "";
  while (audio && read_full(head, sizeof head)) {
    uint32_t len = head[1] | head[2] << 8 | head[3] << 16 | (uint32_t)head[4] << 24;
    if (len > MAX_PAYLOAD || (len && !read_full(audio, len))) break;
    switch (head[0]) {
      case 'S':
        if (in_utterance) ps_end_utt(ps);
        ps_start_utt(ps);
        in_utterance = 1;
        utterance++;
        since_partial = 0;
        last[0] = '\0';
        break;
      case 'A':
        if (!in_utterance || len < 2) break;
        ps_process_raw(ps, audio, len / 2, FALSE, FALSE);
        since_partial += len / 2;
        if (since_partial >= PARTIAL_EVERY_SAMPLES) {
          int32 score;
          const char* hyp = ps_get_hyp(ps, &score);
          since_partial = 0;
          if (hyp && *hyp && strcmp(hyp, last) != 0) {
            snprintf(last, sizeof last, "%s", hyp);
            emit("partial", utterance, hyp);
          }
        }
        break;
      case 'E':
        if (!in_utterance) break;
        ps_end_utt(ps);
        in_utterance = 0;
        {
          int32 score;
          emit("final", utterance, ps_get_hyp(ps, &score));
        }
        break;
      default:
        break;
    }
  }
  free(audio);
  ps_free(ps);
  cmd_ln_free_r(config);
  return 0;
}
