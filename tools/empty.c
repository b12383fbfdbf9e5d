/* The shared library is assembled from the objects of zarno_core. */
