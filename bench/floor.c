/* The floor that whole-process timings are compared with: parses each file
 * named on the command line with libyaml and emits the same events again to
 * standard output, with the writer settings stacksew uses (block style,
 * unlimited line width, UTF-8 kept as is). Nothing is kept between events, so
 * its time and memory are what reading and writing the YAML itself cost.
 *
 * usage: floor FILE... > out.yml */
#include <stdio.h>
#include <stdlib.h>
#include <yaml.h>

static int copy(const char *path, yaml_emitter_t *emitter) {
    FILE *in = fopen(path, "rb");
    if (in == NULL) {
        perror(path);
        return 0;
    }
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) {
        fclose(in);
        return 0;
    }
    yaml_parser_set_input_file(&parser, in);
    int ok = 1;
    for (int done = 0; ok && !done;) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            fprintf(stderr, "%s: line %lu: %s\n", path, (unsigned long)parser.problem_mark.line + 1,
                    parser.problem != NULL ? parser.problem : "parse error");
            ok = 0;
            break;
        }
        /* One stream on the output: the inputs' documents follow each other. */
        const int stream = event.type == YAML_STREAM_START_EVENT || event.type == YAML_STREAM_END_EVENT;
        done = event.type == YAML_STREAM_END_EVENT;
        if (stream) {
            yaml_event_delete(&event);
            continue;
        }
        if (event.type == YAML_DOCUMENT_START_EVENT) event.data.document_start.implicit = 0;
        if (!yaml_emitter_emit(emitter, &event)) {
            fprintf(stderr, "%s: write error: %s\n", path, emitter->problem != NULL ? emitter->problem : "?");
            ok = 0;
        }
    }
    yaml_parser_delete(&parser);
    fclose(in);
    return ok;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE... > out.yml\n", argv[0]);
        return 2;
    }
    static char buffer[64 * 1024];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    yaml_emitter_t emitter;
    if (!yaml_emitter_initialize(&emitter)) return 1;
    yaml_emitter_set_output_file(&emitter, stdout);
    yaml_emitter_set_unicode(&emitter, 1);
    yaml_emitter_set_width(&emitter, -1);
    yaml_emitter_set_indent(&emitter, 2);
    yaml_event_t event;
    int ok = yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING) && yaml_emitter_emit(&emitter, &event);
    for (int i = 1; ok && i < argc; ++i) ok = copy(argv[i], &emitter);
    if (ok) ok = yaml_stream_end_event_initialize(&event) && yaml_emitter_emit(&emitter, &event);
    ok = ok && yaml_emitter_flush(&emitter);
    yaml_emitter_delete(&emitter);
    if (fflush(stdout) != 0) ok = 0;
    return ok ? 0 : 1;
}
