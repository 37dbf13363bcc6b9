/* A host of the C interface: loads "CorrectPara.ini" from the current folder
   and prints where the image corners, centre and edge midpoints land after
   correction, as velmar_example (main.cpp) does through CVelmar.

   Messages go to standard output as well: the program needs nothing of the
   C runtime but printf, so that it links with any of them. */
#include <velmarc.h>

#include <stdio.h>

int main(void)
{
    /* The example file's image is 640 x 480. */
    static const int nPoints[9][2] = {{0, 0},     {320, 0},   {639, 0},   {0, 240}, {320, 240},
                                      {639, 240}, {0, 479},   {320, 479}, {639, 479}};
    velmar_handle* pHandle = NULL;
    velmar_point ptCorrected;
    int32_t nStatus;
    int i;

    nStatus = velmar_create(&pHandle);
    if (nStatus != VELMAR_OK)
    {
        printf("velmarc_example: %s\n", velmar_status_message(nStatus));
        return 2;
    }
    nStatus = velmar_load(pHandle, "CorrectPara.ini", 0);
    if (nStatus != VELMAR_OK)
    {
        printf("velmarc_example: CorrectPara.ini: %s\n", velmar_status_message(nStatus));
        velmar_destroy(pHandle);
        return 2;
    }
    for (i = 0; i < 9; ++i)
    {
        nStatus = velmar_correct(pHandle, nPoints[i][0], nPoints[i][1], &ptCorrected);
        if (nStatus != VELMAR_OK)
        {
            printf("velmarc_example: %s\n", velmar_status_message(nStatus));
            velmar_destroy(pHandle);
            return 1;
        }
        printf("(%d, %d) -> (%d, %d)\n", nPoints[i][0], nPoints[i][1], (int)ptCorrected.x,
               (int)ptCorrected.y);
    }
    velmar_destroy(pHandle);
    return 0;
}
