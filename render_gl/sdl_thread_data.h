// SDL keeps data for each thread that calls it (the current context, the
// error text) and frees it on its own only for threads it started. The
// render worker and the present thread are ours: each hands its data back
// when it ends.
#pragma once

// Called on such a thread, any number of times: its SDL data goes when the
// thread ends.
void gl_release_sdl_data_at_thread_exit();
