/* Stands in for a program planted in the current directory or along PATH: when run,
 * it leaves a file named "planted_ran" in its current directory. */
#include <stdio.h>

int main(void) {
    FILE* f = fopen("planted_ran", "w");
    if (!f) return 1;
    fputs("ran\n", f);
    return fclose(f) == 0 ? 0 : 1;
}
