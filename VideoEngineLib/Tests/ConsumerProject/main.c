/* Creates an engine object with the application's settings and deletes it again, through the
 * public header alone. Exit code 0 when every step answered as it should. */
#include <stdio.h>

#include "OSMovie.h"

int main(void) {
    OS_MovieRecord movie = NULL;
    OS_TrackRecord track = NULL;
    int32_t status = OS_Movie_Create(&movie, 100, 0.4, 5.0, 4194304u, 26214400u, 15u, 2.0, 8192u, NULL);
    if (status != 0 || movie == NULL) {
        fprintf(stderr, "OS_Movie_Create: %d\n", (int)status);
        return 1;
    }
    status = OS_Movie_AddTrack(movie, 7, NULL, NULL, NULL, 1, NULL, &track);
    if (status != 0 || track != NULL) {
        fprintf(stderr, "OS_Movie_AddTrack with an unknown type: %d\n", (int)status);
        return 2;
    }
    if (OS_Movie_DoIdle(movie) != 0) return 3;
    status = OS_Movie_Delete(&movie);
    if (status != 0 || movie != NULL) {
        fprintf(stderr, "OS_Movie_Delete: %d\n", (int)status);
        return 4;
    }
    if (OS_Movie_Delete_Globals() != 0) return 5;
    printf("engine created and deleted; %d pointer blocks live\n", (int)gPointer_Count);
    return 0;
}
