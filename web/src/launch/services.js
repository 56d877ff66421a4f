// The services initLaunching was started with (see index.js), read by the
// launching's modules at each use: swarm (the grid's shared state and calls)
// and tabs (the tab list).
const services = { swarm: null, tabs: null };

export const useServices = ({ swarm, tabs }) => { services.swarm = swarm; services.tabs = tabs; };
export const swarm = () => services.swarm;
export const tabService = () => services.tabs;
