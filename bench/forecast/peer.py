# statsmodels' additive Holt-Winters (weekly season) on the same CSV: the seconds of fit(), the
# first of HORIZON forecast points and the peak resident memory.
import resource, sys, time, warnings
import numpy as np
from statsmodels.tsa.holtwinters import ExponentialSmoothing

path, horizon = sys.argv[1], int(sys.argv[2])
values = np.loadtxt(path, delimiter=",", skiprows=1, usecols=1)
warnings.simplefilter("ignore")
start = time.perf_counter()
fit = ExponentialSmoothing(values, trend="add", seasonal="add", seasonal_periods=7).fit()
seconds = time.perf_counter() - start
point = fit.forecast(horizon)[0]
print('{"seconds": %.6f, "first_point": %.6f, "peak_rss_kb": %d}'
      % (seconds, point, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
