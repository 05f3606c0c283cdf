/* A first program against the engine: load the library, check that it is
   the engine this program was built for, and say what happened. */
#include <stdio.h>

#include "vadevudez.h"

int main(void) {
    zn_long answer = doderavad_a64_direrer_oda(ZN_ENGINE_VERSION);
    if (answer != ZN_ENGINE_VERSION) {
        printf("engine version check failed: %ld\n", (long)answer);
        return 1;
    }
    printf("engine version %ld accepted this program\n", (long)answer);
    printf("open data files: %ld\n", (long)zngetnzn());
    return 0;
}
