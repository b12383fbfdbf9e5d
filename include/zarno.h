/* ZARNO callable optimization library: public declarations. */
#ifndef ZARNO_H
#define ZARNO_H
#endif
