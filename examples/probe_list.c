/* Probes a list of devices in one call and prints each result as it becomes known.
 * With -n COUNT the list is stopped, from the callback, once COUNT results came.
 *
 *   probe_list [-n COUNT] ADDRESS...
 *
 * Exit status: 0 when every device answered, 1 when one did not, 2 for bad usage. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <nvx.h>

struct run {
    const char* const* targets;
    int32_t reported;
    int32_t stop_after; /* 0: never */
    NVX_ProbeStopper* stopper;
};

static const char* state_of(int32_t status) {
    switch (status) {
        case NVX_PROBE_UP:
            return "up";
        case NVX_PROBE_DOWN:
            return "down";
        case NVX_PROBE_BAD_ADDRESS:
            return "bad address";
        case NVX_PROBE_UNRESOLVED:
            return "unresolved";
        case NVX_PROBE_NO_SOCKET:
            return "no socket";
        case NVX_PROBE_SEND_FAILED:
            return "send failed";
        default:
            return "stopped";
    }
}

/* Called once per target, one call at a time, in the order the results come. */
static void on_result(void* context, int32_t index, const NVX_ProbeResult* result) {
    struct run* run = context;
    printf("%s: %s", run->targets[index], state_of(result->status));
    if (result->status == NVX_PROBE_UP) printf(" in %u ms", (unsigned)result->elapsed_ms);
    if (result->error != 0) printf(" (%s)", NVX_strerror(result->error));
    printf("\n");
    fflush(stdout);
    if (++run->reported == run->stop_after) NVX_ProbeStop(run->stopper);
}

int main(int argc, char** argv) {
    int first = 1;
    int32_t stop_after = 0;
    if (argc > 2 && strcmp(argv[1], "-n") == 0) {
        stop_after = atoi(argv[2]);
        first = 3;
    }
    if (first >= argc || stop_after < 0) {
        fprintf(stderr, "usage: probe_list [-n COUNT] ADDRESS...\n");
        return 2;
    }
    if (NVX_startup() != 0) {
        fprintf(stderr, "probe_list: the library did not start\n");
        return 1;
    }
    const int32_t count = argc - first;
    struct run run = {(const char* const*)(argv + first), 0, stop_after, NVX_ProbeStopperNew()};
    NVX_ProbeResult* results = calloc((size_t)count, sizeof *results);
    NVX_ProbeOptions options;
    memset(&options, 0, sizeof options);
    options.tries = 2;
    options.timeout_ms = 500;
    options.callback = on_result;
    options.context = &run;
    options.stopper = run.stopper;

    int status = 1;
    if (results && run.stopper) {
        const int up = NVX_ProbeList(run.targets, count, &options, results);
        printf("%d of %d answered, %d reported\n", up < 0 ? 0 : up, (int)count, (int)run.reported);
        status = up == count ? 0 : 1;
    } else {
        fprintf(stderr, "probe_list: out of memory\n");
    }
    NVX_ProbeStopperFree(run.stopper);
    free(results);
    NVX_cleanup();
    return status;
}
