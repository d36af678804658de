#pragma once

namespace ulvo_ivra_component::motion {

// 1 − (1 − t)³: fast at first, settling at the end.
float ease_out_cubic(float t);
// 4t³ up to the middle, then 1 − (2 − 2t)³ / 2; exactly 1 at t = 1.
float ease_in_out_cubic(float t);

}

namespace ulvo_ivra_component::motion {

// The step response of a damped oscillator (damping ratio 0.75): overshoots to about 1.028 near the
// middle and settles; exactly 1 from t = 1 on. Sliding indicators evaluate it on linear progress.
float spring(float t);

}
